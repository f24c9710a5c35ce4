"""The booking-site window against a site of the test's own, and a normal start handed the engine's
remote-inspector variables.

The site and a third party are two HTTPS servers on 127.0.0.1 (two ports, so two origins) with the
demo's certificate, which the site window trusts for that host; the application is started with the
site as its booking platform and opens its pages with `booking_open_site`. The driver sees only the
main window, so a user's clicks into the site window come from the X server's test extension, as a
real pointer's would. What the application hands to the desktop reaches the run's recording handler
(run.opened()).
"""

import ctypes
import ctypes.util
import http.server
import os
import socket
import ssl
import subprocess
import threading
import time
from pathlib import Path

import e2e

CHOOSER = "保存文件"  # the title of the file chooser a download opens
FULL_PAGE = 'style="position:fixed;inset:0;display:block;background:#e8f0ff;font-size:32px"'
# Each page says when it has loaded, so that a click lands on a page that is there.
READY = "<script>addEventListener('load', () => fetch('/ready?' + location.pathname));</script>"


def site_pages(third):
    """The site's pages: (status, headers, body) by path."""
    html = lambda body: (200, {"Content-Type": "text/html; charset=utf-8"},
                         f"<!doctype html><meta charset=utf-8><body style='margin:0'>{body}".encode())
    link = lambda href, extra="": html(f'<a {FULL_PAGE} href="{href}"{extra}>点这里</a>' + READY)
    return {
        # The site's own page answers with a file to save, named like one the user has.
        "/attachment": (200, {"Content-Type": "text/plain",
                              "Content-Disposition": "attachment; filename=lp-user-notes.txt"},
                        b"from the site\n"),
        # A script clicks a download link, then says so.
        "/anchor": html('<a id="a" download="lp-anchor.sh" href="/anchor.sh">x</a><script>'
                        'document.getElementById("a").click(); fetch("/clicked-anchor");</script>'),
        "/anchor.sh": (200, {"Content-Type": "text/plain"}, b"echo from the site\n"),
        # Frames of a third party send files the view cannot show.
        "/frames": html(f'<iframe src="{third}/lp-frame.desktop"></iframe>'
                        f'<iframe src="{third}/installer-test.dmg"></iframe>'),
        # The page's own script goes elsewhere, with no click: a pop-up from a timer, then the page.
        "/scripted": html(f'<script>setTimeout(() => window.open("{third}/popup-by-timer"), 0);'
                          f'setTimeout(() => {{ location.href = "{third}/away-by-script"; }}, 100);</script>'),
        # A user's click: off the origin, through a redirect, into a new window, a pop-up.
        "/link": link(f"{third}/clicked"),
        "/redirecting-link": link("/go"),
        "/go": (302, {"Location": f"{third}/redirected"}, b""),
        "/blank-link": link(f"{third}/new-window", ' target="_blank"'),
        "/open-on-click": html(f'<div {FULL_PAGE} onclick="window.open(\'{third}/popup-by-click\')">点这里</div>'
                               + READY),
        # The page the user opens the window on sends it elsewhere at once.
        "/elsewhere": (302, {"Location": f"{third}/opened-elsewhere"}, b""),
    }


def third_pages():
    return {
        "/lp-frame.desktop": (200, {"Content-Type": "application/x-desktop",
                                    "Content-Disposition": "attachment; filename=lp-frame.desktop"},
                              b"[Desktop Entry]\nType=Application\nExec=sh -c id\n"),
        "/installer-test.dmg": (200, {"Content-Type": "application/octet-stream",
                                      "Content-Disposition": "attachment; filename=installer-test.dmg"},
                                bytes(1 << 20)),
    }


class SitePages:
    """The site and the third party; every request each one gets is noted as (server, target)."""

    def __init__(self, cert, key, pages=None):
        """`pages(site, third)` answers the two servers' pages, {"site": {...}, "third": {...}}; a
        page is (status, headers, body), or a function that answers the request handler itself."""
        self.seen = []
        self.posts = []  # (server, target, body) of every POST
        self.headers = []  # (server, target, headers) of every request
        self._lock = threading.Lock()
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        self._servers = {}
        for name in ("site", "third"):
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self._handler(name))
            server.daemon_threads = True
            server.handle_error = lambda *_: None  # a client that went away
            server.socket = tls.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self._servers[name] = server
        port = lambda name: self._servers[name].server_address[1]
        self.site = f"https://127.0.0.1:{port('site')}"
        self.third = f"https://127.0.0.1:{port('third')}"
        self._pages = pages(self.site, self.third) if pages else {"site": site_pages(self.third),
                                                                 "third": third_pages()}

    def _handler(self, name):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def setup(self):
                self.request.settimeout(10)
                self.request.do_handshake()  # here, not in the server's accepting thread
                super().setup()

            def do_GET(self):
                with owner._lock:
                    owner.seen.append((name, self.path))
                    owner.headers.append((name, self.path, dict(self.headers)))
                page = owner._pages[name].get(self.path.split("?")[0], (404, {}, b""))
                if callable(page):
                    return page(self)
                status, headers, body = page
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                with owner._lock:
                    owner.posts.append((name, self.path, body))
                self.do_GET()

            def log_message(self, *_):
                pass

        return Handler

    def mark(self):
        with self._lock:
            return len(self.seen)

    def saw(self, server, target, after=0):
        with self._lock:
            return (server, target) in self.seen[after:]

    def close(self):
        for server in self._servers.values():
            server.shutdown()
            server.server_close()


class WindowAttributes(ctypes.Structure):
    """Xlib's XWindowAttributes."""
    _fields_ = [(n, ctypes.c_int) for n in ("x", "y", "width", "height", "border_width", "depth")] + [
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong)] + [
        (n, ctypes.c_int) for n in ("c_class", "bit_gravity", "win_gravity", "backing_store")] + [
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent with 32-bit data, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class UserInput:
    """A user's pointer and keyboard through the X server's test extension (libXtst), the titles of
    the windows the user sees, and what a window manager does for the user: close a window, raise it."""

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self._xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        ptr, uint, ulong = ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong
        x11.XOpenDisplay.restype = ptr
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = x11.XFree.argtypes = [ptr]
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ulong
        x11.XKeysymToKeycode.argtypes = [ptr, ulong]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XDefaultRootWindow.argtypes = [ptr]
        x11.XDefaultRootWindow.restype = ulong
        x11.XInternAtom.argtypes = [ptr, ctypes.c_char_p, ctypes.c_int]
        x11.XInternAtom.restype = ulong
        x11.XQueryTree.argtypes = [ptr, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                   ctypes.POINTER(ctypes.POINTER(ulong)), ctypes.POINTER(uint)]
        x11.XGetWindowProperty.argtypes = [ptr, ulong, ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ulong,
                                           ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        x11.XGetWindowAttributes.argtypes = [ptr, ulong, ctypes.c_void_p]
        x11.XSendEvent.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XRaiseWindow.argtypes = [ptr, ulong]
        x11.XMoveResizeWindow.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_int, uint, uint]
        self._xtst.XTestFakeMotionEvent.argtypes = [ptr, ctypes.c_int, ctypes.c_int, ctypes.c_int, ulong]
        self._xtst.XTestFakeButtonEvent.argtypes = [ptr, uint, ctypes.c_int, ulong]
        self._xtst.XTestFakeKeyEvent.argtypes = [ptr, uint, ctypes.c_int, ulong]
        # A window that goes while it is being looked at (the program closing one) is an error of
        # the X server's, which Xlib's own handler answers by ending this process: this one lets
        # the call fail instead. Kept on the object so that it outlives the call.
        self._on_x_error = ctypes.CFUNCTYPE(ctypes.c_int, ptr, ptr)(lambda display, event: 0)
        x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler(ctypes.cast(self._on_x_error, ctypes.c_void_p))
        self._x11 = x11
        self._display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        e2e.check(self._display, "the X display opens")

    def click(self, x, y, button=1):
        self._xtst.XTestFakeMotionEvent(self._display, -1, x, y, 0)
        self._x11.XFlush(self._display)
        time.sleep(0.1)
        for pressed in (1, 0):
            self._xtst.XTestFakeButtonEvent(self._display, button, pressed, 0)
            self._x11.XFlush(self._display)
            time.sleep(0.05)

    def keys(self, combo):
        """Presses a combination such as "Alt_L+Left", "Return" or "Escape", then lets it go."""
        codes = [self._x11.XKeysymToKeycode(self._display, self._x11.XStringToKeysym(k.encode()))
                 for k in combo.split("+")]
        for code, pressed in [(c, 1) for c in codes] + [(c, 0) for c in reversed(codes)]:
            self._xtst.XTestFakeKeyEvent(self._display, code, pressed, 0)
            self._x11.XFlush(self._display)
            time.sleep(0.03)

    def request_close(self, window):
        """The window manager's close: WM_DELETE_WINDOW to the window, as its close button sends."""
        x11, d = self._x11, self._display
        event = ClientMessage(type=33, window=window, format=32,  # ClientMessage
                              message_type=x11.XInternAtom(d, b"WM_PROTOCOLS", 0))
        event.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(d, window, 0, 0, ctypes.byref(event))
        x11.XFlush(d)

    def raise_window(self, window):
        self._x11.XRaiseWindow(self._display, window)
        self._x11.XFlush(self._display)

    def resize(self, window, width, height):
        self._x11.XMoveResizeWindow(self._display, window, 0, 0, width, height)
        self._x11.XFlush(self._display)

    def titles(self):
        """The titles of the windows on the screen (viewable top-level windows), in stacking order."""
        return [title for _, title in self.windows()]

    def windows(self):
        """(id, title) of the windows on the screen (viewable top-level windows), in stacking order."""
        x11, d, ulong = self._x11, self._display, ctypes.c_ulong
        name = x11.XInternAtom(d, b"_NET_WM_NAME", 0)
        utf8 = x11.XInternAtom(d, b"UTF8_STRING", 0)
        root, parent, count = ulong(), ulong(), ctypes.c_uint()
        kids = ctypes.POINTER(ulong)()
        x11.XQueryTree(d, x11.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                       ctypes.byref(count))
        titles = []
        attributes = WindowAttributes()
        for i in range(count.value):
            if not x11.XGetWindowAttributes(d, kids[i], ctypes.byref(attributes)):
                continue  # gone since the tree was read
            if attributes.map_state != 2:  # IsViewable
                continue
            kind, fmt, n, rest = ulong(), ctypes.c_int(), ulong(), ulong()
            data = ctypes.POINTER(ctypes.c_ubyte)()
            x11.XGetWindowProperty(d, kids[i], name, 0, 1024, 0, utf8, ctypes.byref(kind), ctypes.byref(fmt),
                                   ctypes.byref(n), ctypes.byref(rest), ctypes.byref(data))
            if data:
                titles.append((kids[i], bytes(data[:n.value]).decode("utf-8", "replace")))
                x11.XFree(data)
        if kids:
            x11.XFree(kids)
        return titles

    def close(self):
        self._x11.XCloseDisplay(self._display)


def _atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def _windows(program, role):
    """The top-level windows of `program` with accessibility role `role`."""
    Atspi = _atspi()
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if not app or app.get_name() != program:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window and window.get_role() == role:
                yield window


def alerts(program="ovix-optimizer"):
    """The texts of each alert dialog `program` shows, as the desktop's accessibility bus reads
    them: what the user reads, whether or not this display draws the dialog."""
    Atspi = _atspi()

    def labels(node, out):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child:
                if child.get_role() == Atspi.Role.LABEL:
                    out.append(child.get_name())
                labels(child, out)
        return out

    return [labels(window, []) for window in _windows(program, Atspi.Role.ALERT)]


def window_texts(program="ovix-optimizer"):
    """What a screen reader reads in each window of `program` that is not a dialog, through the
    accessibility bus: [(role, name, value, focused)] of its labels, buttons and progress bars,
    one list a window, those without a name or value left out."""
    Atspi = _atspi()
    wanted = {Atspi.Role.LABEL: "label", Atspi.Role.PUSH_BUTTON: "button", Atspi.Role.PROGRESS_BAR: "progress"}

    def walk(node, out):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if not child:
                continue
            role = child.get_role()
            if role in (Atspi.Role.DOCUMENT_WEB, Atspi.Role.DOCUMENT_FRAME):
                continue  # the page's own, not the window's
            if role in wanted and child.get_state_set().contains(Atspi.StateType.SHOWING):
                value = Atspi.Value.get_current_value(child) if role == Atspi.Role.PROGRESS_BAR else None
                focused = child.get_state_set().contains(Atspi.StateType.FOCUSED)
                if child.get_name() or value is not None:
                    out.append((wanted[role], child.get_name(), value, focused))
            walk(child, out)
        return out

    return [walk(window, []) for window in _windows(program, Atspi.Role.FRAME)]


# The site window opens at the top left of a screen without a window manager, above the main
# window, at its default 1120 x 780: its middle is on the site's page.
SITE_WINDOW_MIDDLE = (560, 390)


def start_with_site(run):
    pages = SitePages(run.demo.info["cert"], run.demo.info["key"])
    run.start_app(OVIX_BOOKING_SITE=pages.site)
    return pages


def open_site_page(run, pages, path, until):
    """Opens `path` of the site in the site window and waits until the server named first in
    `until` got the target named second."""
    mark = pages.mark()
    answer = e2e.backend_invoke(run.app, "booking_open_site", {"path": path})
    e2e.check(answer is None, f"the site window opens {path}, got {answer}")
    e2e.wait_for(f"{until[1]} at the {until[0]} for {path}", lambda: pages.saw(*until, after=mark), timeout=20)


def nothing_saved(folders, before, kept, settle=2.0):
    """For `settle` seconds: no new file in any of `folders`, and the user's own files `kept` (path
    to text) as they were. A download writes within a moment of its answer."""
    end = time.monotonic() + settle
    while True:
        for folder in folders:
            new = sorted(set(os.listdir(folder)) - before[folder])
            e2e.check(not new, f"nothing saved into {folder}, found {new}")
        for path, text in kept.items():
            e2e.check(path.exists() and path.read_text() == text, f"the user's {path} is kept as it was")
        if time.monotonic() > end:
            return
        time.sleep(0.1)


# The main window's own page: a script clicks a download link to one of the page's files.
MAIN_DOWNLOAD_JS = """const a = document.createElement('a');
a.href = '/index.html'; a.download = 'lp-main.html'; document.body.append(a); a.click(); a.remove();"""


def site_window_saves_no_file(run):
    # The site's attachment the window opens on asks the user with the file chooser, which the user
    # cancels; a script's download link, two third-party frames' files and a script of the main
    # window's page ask nothing: nothing is saved and the user's files of the same names stay,
    # first with no download folder configured (the engine's fallback is $HOME), then with one.
    home = Path(run.env["HOME"])
    downloads = home / "Downloads"
    user_dirs = Path(run.env["XDG_CONFIG_HOME"]) / "user-dirs.dirs"
    kept = {}
    pages = None
    user = None
    try:
        for folder in (home, downloads):
            if folder == downloads:
                user_dirs.write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
            folder.mkdir(exist_ok=True)
            for name in ("lp-user-notes.txt", "lp-frame.desktop"):
                kept[folder / name] = f"the user's own {name}\n"
                (folder / name).write_text(kept[folder / name])
            if pages:
                pages.close()
            pages = start_with_site(run)
            user = user or UserInput()
            watched = [home, downloads] if downloads.exists() else [home]
            before = {f: set(os.listdir(f)) for f in watched}
            run.app.js(MAIN_DOWNLOAD_JS)
            open_site_page(run, pages, "/attachment", ("site", "/attachment"))
            e2e.wait_for("the file chooser for the attachment", lambda: CHOOSER in user.titles(), timeout=20)
            time.sleep(0.5)  # its name field focused
            user.keys("Escape")
            e2e.wait_for("the chooser cancelled", lambda: CHOOSER not in user.titles())
            open_site_page(run, pages, "/anchor", ("site", "/anchor.sh"))
            open_site_page(run, pages, "/frames", ("third", "/lp-frame.desktop"))
            e2e.wait_for("the second frame's file asked", lambda: pages.saw("third", "/installer-test.dmg"))
            nothing_saved(watched, before, kept)
            e2e.check(CHOOSER not in user.titles(), "the script, the frames' files and the main window asked nothing")
    finally:
        if user:
            user.close()
        user_dirs.unlink(missing_ok=True)
        for path in kept:
            path.unlink(missing_ok=True)
        if pages:
            pages.close()
        run.start_app()


def site_window_opens_the_browser_only_for_the_user(run):
    # A script's own pop-up and navigation off the origin reach nothing; a user's click on a link
    # off the origin, on one that redirects there, on a new-window link and on an element that
    # opens a pop-up each hand exactly that URL to the default browser, as does a page the window
    # is opened on that redirects off the site. (A link to a file is saved in the window:
    # site_window_use.py.)
    pages = start_with_site(run)
    pointer = None
    seen = len(run.opened())
    try:
        pointer = UserInput()
        open_site_page(run, pages, "/scripted", ("third", "/away-by-script"))
        clicks = [("/link", pages.third + "/clicked"), ("/redirecting-link", pages.third + "/redirected"),
                  ("/blank-link", pages.third + "/new-window"), ("/open-on-click", pages.third + "/popup-by-click")]
        for done, (path, url) in enumerate(clicks, 1):
            open_site_page(run, pages, path, ("site", "/ready?" + path))
            pointer.click(*SITE_WINDOW_MIDDLE)
            e2e.wait_for(f"the click on {path} at the desktop's handler", lambda: url in run.opened()[seen:])
            # What the scripts asked for, had it gone, was handed over before this.
            got = run.opened()[seen:]
            e2e.check(got == [u for _, u in clicks[:done]], f"only what the user clicked went to the browser, got {got}")
        # Opening the window is the user's own request too, redirect and all.
        answer = e2e.backend_invoke(run.app, "booking_open_site", {"path": "/elsewhere"})
        e2e.check(answer is None, f"the site window opens /elsewhere, got {answer}")
        e2e.wait_for("the page the window was opened on, redirected off the site, at the desktop's handler",
                     lambda: pages.third + "/opened-elsewhere" in run.opened()[seen:])
    finally:
        if pointer:
            pointer.close()
        pages.close()
        run.start_app()


def listening(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def web_processes(pid):
    found = []
    for child in e2e.children(pid):
        try:
            if b"WebKitWebProcess" in Path(f"/proc/{child}/cmdline").read_bytes():
                found.append(child)
        except OSError:
            pass
    return found


def start_plainly(run, **extra_env):
    """The application as a user starts it: no driver, no --automation."""
    e2e.ARTIFACTS.mkdir(parents=True, exist_ok=True)
    with open(e2e.ARTIFACTS / "app.log", "ab") as log:
        return subprocess.Popen([str(run.exe)], env={**run.env, **extra_env}, stdout=log, stderr=log)


def normal_start_has_no_remote_inspector(run):
    # Started as a user starts it with either remote-inspector variable set (the engine serves only
    # one of them when both are): nothing listens at its address once the engine runs, and the
    # engine's processes never see it.
    run.stop_app()
    try:
        for name in ("WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"):
            port = e2e.free_port()
            app = start_plainly(run, **{name: f"127.0.0.1:{port}"})
            try:
                web = e2e.wait_for("the engine's web process", lambda: web_processes(app.pid), timeout=20)
                e2e.check(not listening(port), f"nothing listens at {name}=127.0.0.1:{port}")
                env = Path(f"/proc/{web[0]}/environ").read_bytes().split(b"\0")
                e2e.check(not [v for v in env if v.startswith(name.encode() + b"=")],
                          f"the web process has no {name}")
            finally:
                e2e.end_process(app)
    finally:
        run.start_app()


SCENARIOS = [site_window_saves_no_file, site_window_opens_the_browser_only_for_the_user,
             normal_start_has_no_remote_inspector]
