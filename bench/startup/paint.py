"""When a process's window first shows the sign-in form, read from the X server itself.

A watcher polls, as fast as it can, a narrow band of screen pixels through the window of a given
process (found by its _NET_WM_PID) and keeps, for every sample, the darkest level of each row of
the band with its wall-clock time. The band runs down the left of the sign-in form's side panel:
the logo, the headline, the lede, the three points and the foot, text in ink and graphite on the
panel's light grey. Afterwards the first sample that shows the form is found by comparing with the
last one: the rows with text at the end (darker than 128) are the form's, and a frame counts once
most of them are drawn darker than 160 while no row that ends light is dark. The levels matter:
the empty window's own grey (244) and the panel's (247) are both close to white, so a frame counts
only once the form's text is there, not the window or the panel behind it; the panel slides in,
so a row is taken as a whole and the text may still be a few pixels left of where it ends.

With `shots`, every sample grabs the whole window instead (fewer samples a second, so not for
timing) and keeps each distinct frame, so the frame on screen at any sample can be saved as a PNG.
"""

import ctypes
import ctypes.util
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
from png import rgb_png  # noqa: E402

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


def _levels(raw, bpl, x0, width, height):
    """The darkest level (of the three channels) of each row of the band x0 .. x0 + width."""
    out = bytearray(height)
    for row in range(height):
        px = raw[row * bpl + x0 * 4 : row * bpl + (x0 + width) * 4]
        out[row] = min(min(px[0::4]), min(px[1::4]), min(px[2::4]))
    return bytes(out)


class _Frame:
    """One whole-window grab: BGRX rows."""

    def __init__(self, raw, bpl, width, height):
        self.raw, self.bpl, self.width, self.height = raw, bpl, width, height

    def save_png(self, path):
        def rows():
            rgb = bytearray(self.width * 3)
            for row in range(self.height):
                px = self.raw[row * self.bpl : row * self.bpl + self.width * 4]
                rgb[0::3], rgb[1::3], rgb[2::3] = px[2::4], px[1::4], px[0::4]
                yield rgb

        with open(path, "wb") as f:
            f.write(rgb_png(self.width, self.height, rows(), level=1))


def _grab(display, x, y, width, height):
    img = _x.XGetImage(display.d, display.root, x, y, width, height, _ALL_PLANES, _Z_PIXMAP)
    if not img:
        return None
    im = ctypes.cast(img, ctypes.POINTER(_XImage)).contents
    frame = _Frame(ctypes.string_at(im.data, im.bytes_per_line * im.height), im.bytes_per_line, im.width, im.height)
    im.destroy_image(img)
    return frame


BAND_X, BAND_W = 32, 48  # the side panel's padding begins at 32 px


class PaintWatch:
    """Samples the band of `pid`'s window until stopped."""

    def __init__(self, pid, shots=False):
        self.pid, self.shots, self.samples, self.frames = pid, shots, [], []
        self._stop = threading.Event()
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
                x, y, w, h = where
                if self.shots:
                    frame = _grab(display, x, y, w, h)
                    if frame is None:
                        continue
                    t = time.time()
                    if not self.frames or self.frames[-1][1].raw != frame.raw:
                        self.frames.append((t, frame))
                    self.samples.append((t, _levels(frame.raw, frame.bpl, BAND_X, BAND_W, frame.height)))
                else:
                    band = _grab(display, x + BAND_X, y, BAND_W, h)
                    if band is not None:
                        self.samples.append((time.time(), _levels(band.raw, band.bpl, 0, BAND_W, band.height)))
                time.sleep(0.001)
        finally:
            display.close()

    def stop(self):
        self._stop.set()
        self._thread.join(5)

    def first_painted(self):
        """Stops and answers the wall-clock time of the first sample that shows the form, or None."""
        self.stop()
        return form_drawn(self.samples)

    def frame_at(self, t):
        """The frame on screen at the sample taken at `t` (shots only)."""
        shown = [f for ft, f in self.frames if ft <= t]
        return shown[-1] if shown else None


def form_drawn(samples):
    """The time of the first sample in which most of the rows that end dark are drawn dark."""
    if not samples:
        return None
    final = samples[-1][1]
    dark = [i for i, v in enumerate(final) if v < 128]
    light = [i for i, v in enumerate(final) if v > 240]
    if len(dark) < 20:
        return None
    for t, rows in samples:
        if len(rows) != len(final):
            continue
        if sum(1 for i in dark if rows[i] < 160) * 10 >= len(dark) * 6 and not any(rows[i] < 200 for i in light):
            return t
    return None
