"""The booking-site window among the application's windows: its dialogs hold only the site window,
the windows its pages opened and its downloads go with it however it closes, and a sign-out takes
the website's data with it.

The pages are site_window_use's with a few of this file's own; the window manager's close is the
WM_DELETE_WINDOW message its close button sends, and clicks are real X input.
"""

import os
import signal
import time

import e2e
import site_window as sw
import site_window_use as su

# The main window's page counts the presses that reach it.
COUNT_PRESSES = ("window.__presses = 0;"
                 "document.addEventListener('mousedown', () => { window.__presses += 1; }, true);")
# Where the main window's page is, with the site window below it.
MAIN_PAGE = (550, 400)


def pages(site, third):
    opener = lambda child: su.html(su.full("div", f"onclick=\"window.open('{child}')\""))
    remember = ("localStorage.setItem('who', 'user-42'); sessionStorage.setItem('who', 'user-42');"
                "fetch('/remembered')")
    report = ("fetch('/report?local=' + localStorage.getItem('who') + '&session=' + "
              "sessionStorage.getItem('who')).then(() => fetch('/basic'))")
    signed_in_by_http = ("const x = new XMLHttpRequest(); x.open('GET', '/basic', true, 'user-42', 'secret');"
                         "x.onload = () => fetch('/remembered?' + x.status); x.send();")
    return {"site": {
        # A pop-up that opens a pop-up of its own.
        "/nested": opener("/nested-child"),
        "/nested-child": opener("/nested-grandchild"),
        "/nested-grandchild": su.html("the pop-up's pop-up"),
        # The website keeps a session of its own: a cookie, storage and a file it lets be cached.
        "/remember": (200, {"Content-Type": "text/html; charset=utf-8", "Set-Cookie": "sid=user-42; Path=/; Secure"},
                      f"<!doctype html><script src='/kept.js'></script><script>{remember}</script>"
                      f"<script>{signed_in_by_http}</script>".encode()),
        "/basic": basic,
        "/report": su.html(f"<script src='/kept.js'></script><script>{report}</script>"),
        "/kept.js": (200, {"Content-Type": "text/javascript", "Cache-Control": "max-age=3600"}, b"// kept\n"),
    }}


def basic(handler):
    """A page behind HTTP Basic sign-in: any credentials will do."""
    signed_in = "Authorization" in handler.headers
    handler.send_response(200 if signed_in else 401)
    if not signed_in:
        handler.send_header("WWW-Authenticate", 'Basic realm="site"')
    handler.send_header("Content-Length", "0")
    handler.end_headers()


def main_window_presses(use):
    return use.run.app.js("return window.__presses")


def site_windows(use):
    return [w for w, _ in use.input.windows() if w != use.main_window]


def close_site_window(use):
    """Closes the booking-site window, the lowest of the site's on a screen without a window manager,
    as the window manager's close button does."""
    use.input.request_close(site_windows(use)[0])


def site_window_dialogs_hold_only_their_window(run):
    # While the site window's file chooser is open, a real click on the main window reaches its
    # page; the site window's close button closes it, the chooser with it, and nothing is saved.
    use = su.Use(run)
    try:
        before = su.files_under(use.home)
        run.app.js(COUNT_PRESSES)
        use.open_and_click("/letter-download")
        use.chooser()
        use.input.raise_window(use.main_window)
        use.input.click(*MAIN_PAGE)
        e2e.wait_for("the click on the main window at its page", lambda: main_window_presses(use) == 1, timeout=5)
        close_site_window(use)
        e2e.wait_for("the site window and its chooser closed", lambda: use.input.titles() == ["青屿知学"], timeout=5)
        time.sleep(1)
        e2e.check(su.files_under(use.home) == before, "nothing saved")
    finally:
        use.close()


def under_way(use):
    """Starts the held download and answers the chooser: its temporary is in the folder."""
    use.open_and_click("/held-link")
    use.answer_chooser("Return")
    e2e.wait_for("the file under way", lambda: any(use.folder.iterdir()))


def nothing_left(use, what):
    e2e.wait_for(f"nothing of the file left after {what}", lambda: not any(use.folder.iterdir()), timeout=10)


def site_window_closes_with_its_windows_and_downloads(run):
    # The window manager's close of the site window closes the pop-ups its pages opened (one of them
    # a pop-up's own) and cancels its download under way, leaving nothing of the file; so do its
    # replacement by the next page the application opens and the application's end.
    use = su.Use(run, folder="Closing", more_pages=pages)
    try:
        under_way(use)
        use.open_and_click("/nested")
        e2e.wait_for("the pop-up", lambda: use.pages.saw("site", "/nested-child"))
        time.sleep(1)
        use.input.click(*sw.SITE_WINDOW_MIDDLE)  # the pop-up lies over the site window
        e2e.wait_for("the pop-up's pop-up", lambda: use.pages.saw("site", "/nested-grandchild"))
        e2e.wait_for("three site windows", lambda: len(site_windows(use)) == 3)
        close_site_window(use)
        e2e.wait_for("the site window and its pop-ups closed", lambda: site_windows(use) == [], timeout=5)
        nothing_left(use, "the close")
        for end in ("the next page", "the application's end"):
            use.held = su.Held()
            use.pages._pages["site"]["/held.bin"] = use.held
            under_way(use)
            if end == "the next page":
                sw.open_site_page(run, use.pages, "/history-b", ("site", "/history-b"))
            else:
                for pid in run.app.browser:
                    os.kill(pid, signal.SIGTERM)
            nothing_left(use, end)
            use.held.release.set()
    finally:
        use.held.release.set()
        use.close()


def reported(use, mark):
    """What the next window's /report page read of the website's storage, and the cookie its
    first request carried."""
    sw.open_site_page(use.run, use.pages, "/report", ("site", "/report"))
    said = e2e.wait_for("the page's report", lambda: [t for s, t in use.pages.seen[mark:] if t.startswith("/report?")])
    e2e.wait_for("the page behind HTTP sign-in asked", lambda: use.pages.saw("site", "/basic", after=mark))
    time.sleep(0.5)  # the engine's second request, with the credentials it holds
    sent = use.pages.headers[mark:]
    return (said[0], [h.get("Cookie") for _, t, h in sent if t == "/report"],
            any("Authorization" in h for _, t, h in sent if t == "/basic"))


def sign_out_takes_the_websites_data(run):
    # Within a signed-in period the next site window has the website's cookie, storage and HTTP
    # sign-in; after a sign-out none of them, nor a file of its cache: the next user's window starts
    # afresh. Signed in again after.
    use = su.Use(run, more_pages=pages)
    signed_out = False
    try:
        sw.open_site_page(run, use.pages, "/remember", ("site", "/remembered?200"))
        got = reported(use, use.pages.mark())
        e2e.check(got == ("/report?local=user-42&session=null", ["sid=user-42"], True),
                  f"the next window of the period has the cookie, the local storage and the HTTP sign-in, got {got}")
        answer = e2e.backend_invoke(run.app, "logout")
        e2e.check(answer.get("loggedIn") is False, f"signed out, got {answer}")
        signed_out = True
        mark = use.pages.mark()
        got = reported(use, mark)
        e2e.check(got == ("/report?local=null&session=null", [None], False),
                  f"no cookie, storage or HTTP sign-in after the sign-out, got {got}")
        e2e.check(use.pages.saw("site", "/kept.js", after=mark), "the cached file asked again")
    finally:
        use.close()
        if signed_out:
            e2e.wait_for("the sign-in screen", lambda: run.app.text("h1.login__title") == "登录", timeout=20)
            e2e.submit_sign_in(run.app)
            e2e.wait_for("signed in again", lambda: run.app.text("h1.hero__title"), timeout=20)


SCENARIOS = [site_window_dialogs_hold_only_their_window, site_window_closes_with_its_windows_and_downloads,
             sign_out_takes_the_websites_data]
