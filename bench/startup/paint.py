"""When a process's window first shows the sign-in page, read from the X server itself.

A watcher polls, as fast as it can, one column of screen pixels through the window of a given
process (found by its _NET_WM_PID) and keeps every sample with its wall-clock time. Afterwards
the first sample that already shows the page is found by comparing with the last one: the column
runs through the sign-in page's side panel (logo and headline), where the static placeholder that
the page shows before its script runs draws nothing, and a frame counts once at least a few of
the pixels that end dark are darker than white (the panel fades in, so its first frame is faint)
while none of those that end light is dark (a black frame before the first paint is not a page).
"""

import ctypes
import ctypes.util
import threading
import time

_x = ctypes.CDLL(ctypes.util.find_library("X11"))
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                          ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                          ctypes.POINTER(ctypes.c_uint)]
_x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                  ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_ulong)]
_x.XGetImage.restype = ctypes.c_void_p
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


# Windows come and go while the tree is read: an error about one that just went is not fatal.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))

_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_CARDINAL = 6


class _Display:
    def __init__(self):
        self.d = None
        for _ in range(100):  # the server can be slow to take a connection while a start-up floods it
            self.d = _x.XOpenDisplay(None)
            if self.d:
                break
            time.sleep(0.02)
        if not self.d:
            raise RuntimeError("cannot open the X display")
        self.root = _x.XDefaultRootWindow(self.d)
        self.pid_atom = _x.XInternAtom(self.d, b"_NET_WM_PID", 0)

    def close(self):
        _x.XCloseDisplay(self.d)

    def _children(self, w):
        root, parent, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not _x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            _x.XFree(kids)
        return out

    def _pid(self, w):
        typ, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if _x.XGetWindowProperty(self.d, w, self.pid_atom, 0, 1, 0, _CARDINAL, ctypes.byref(typ), ctypes.byref(fmt),
                                 ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if n.value else None
        _x.XFree(data)
        return pid

    def window_of(self, pid):
        """The largest top-level window of `pid` as (x, y, width, height) on the screen, or None."""
        best = None
        for w in self._children(self.root):
            if self._pid(w) != pid:
                continue
            attrs = _XWindowAttributes()
            if not _x.XGetWindowAttributes(self.d, w, ctypes.byref(attrs)):
                continue
            width, height = attrs.width, attrs.height
            if attrs.map_state != 2:  # IsViewable
                continue
            x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            _x.XTranslateCoordinates(self.d, w, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
            if best is None or width * height > best[2] * best[3]:
                best = (x.value, y.value, width, height)
        return best

    def column(self, x, y, height):
        """Grey levels (the minimum of the three channels) of a 1-pixel column of the screen."""
        img = _x.XGetImage(self.d, self.root, x, y, 1, height, _ALL_PLANES, _Z_PIXMAP)
        if not img:
            return None
        im = ctypes.cast(img, ctypes.POINTER(_XImage)).contents
        step, data = im.bytes_per_line, im.data
        out = bytes(min(data[i * step], data[i * step + 1], data[i * step + 2]) for i in range(im.height))
        im.destroy_image(img)
        return out


class PaintWatch:
    """Samples the column at `x` (window coordinates) of `pid`'s window until stopped."""

    def __init__(self, pid, x=40):
        self.pid, self.x, self.samples, self._stop = pid, x, [], threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        display = _Display()
        try:
            where = None
            while not self._stop.is_set():
                if where is None:
                    where = display.window_of(self.pid)
                    if where is None:
                        time.sleep(0.002)
                        continue
                x, y, _, h = where
                col = display.column(x + self.x, y, h)
                if col is not None:
                    self.samples.append((time.time(), col))
                time.sleep(0.001)
        finally:
            display.close()

    def first_painted(self):
        """Stops and answers the wall-clock time of the first sample that shows the page, or None."""
        self._stop.set()
        self._thread.join(5)
        if not self.samples:
            return None
        final = self.samples[-1][1]
        dark = [i for i, v in enumerate(final) if v < 160]
        light = [i for i, v in enumerate(final) if v > 240]
        if len(dark) < 3:
            return None
        for t, col in self.samples:
            if len(col) != len(final):
                continue
            if sum(1 for i in dark if col[i] < 250) >= 3 and not any(col[i] < 200 for i in light):
                return t
        return None
