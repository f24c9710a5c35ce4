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
        # A user's click: off the origin, through a redirect, into a new window, a pop-up, a file.
        "/link": link(f"{third}/clicked"),
        "/redirecting-link": link("/go"),
        "/go": (302, {"Location": f"{third}/redirected"}, b""),
        "/blank-link": link(f"{third}/new-window", ' target="_blank"'),
        "/open-on-click": html(f'<div {FULL_PAGE} onclick="window.open(\'{third}/popup-by-click\')">点这里</div>'
                               + READY),
        "/file-link": link("/attachment"),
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

    def __init__(self, cert, key):
        self.seen = []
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
        self._pages = {"site": site_pages(self.third), "third": third_pages()}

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
                status, headers, body = owner._pages[name].get(self.path.split("?")[0], (404, {}, b""))
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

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


class Pointer:
    """A user's pointer: moves and clicks through the X server's test extension (libXtst)."""

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self._xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self._xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self._x11 = x11
        self._display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        e2e.check(self._display, "the X display opens")

    def click(self, x, y):
        self._xtst.XTestFakeMotionEvent(self._display, -1, x, y, 0)
        self._x11.XFlush(self._display)
        time.sleep(0.1)
        for pressed in (1, 0):
            self._xtst.XTestFakeButtonEvent(self._display, 1, pressed, 0)
            self._x11.XFlush(self._display)
            time.sleep(0.05)

    def close(self):
        self._x11.XCloseDisplay(self._display)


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
    # The site's attachment, a script's download link, two third-party frames' files and a script
    # of the main window's page: nothing is saved and the user's files of the same names stay,
    # first with no download folder configured (the engine's fallback is $HOME), then with one.
    home = Path(run.env["HOME"])
    downloads = home / "Downloads"
    user_dirs = Path(run.env["XDG_CONFIG_HOME"]) / "user-dirs.dirs"
    kept = {}
    pages = None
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
            watched = [home, downloads] if downloads.exists() else [home]
            before = {f: set(os.listdir(f)) for f in watched}
            run.app.js(MAIN_DOWNLOAD_JS)
            open_site_page(run, pages, "/attachment", ("site", "/attachment"))
            open_site_page(run, pages, "/anchor", ("site", "/clicked-anchor"))
            open_site_page(run, pages, "/frames", ("third", "/lp-frame.desktop"))
            e2e.wait_for("the second frame's file asked", lambda: pages.saw("third", "/installer-test.dmg"))
            nothing_saved(watched, before, kept)
    finally:
        user_dirs.unlink(missing_ok=True)
        for path in kept:
            path.unlink(missing_ok=True)
        if pages:
            pages.close()
        run.start_app()


def site_window_opens_the_browser_only_for_the_user(run):
    # A script's own pop-up and navigation off the origin reach nothing; a user's click on a link
    # off the origin, on one that redirects there, on a new-window link, on an element that opens
    # a pop-up, and on a link to a file each hand exactly that URL to the default browser, as does
    # a page the window is opened on that redirects off the site.
    pages = start_with_site(run)
    pointer = None
    seen = len(run.opened())
    try:
        pointer = Pointer()
        open_site_page(run, pages, "/scripted", ("third", "/away-by-script"))
        clicks = [("/link", pages.third + "/clicked"), ("/redirecting-link", pages.third + "/redirected"),
                  ("/blank-link", pages.third + "/new-window"), ("/open-on-click", pages.third + "/popup-by-click"),
                  ("/file-link", pages.site + "/attachment")]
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
