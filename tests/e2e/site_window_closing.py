"""The booking-site window among the application's windows: its dialogs hold only the site window,
and the windows its pages opened and its downloads go with it however it closes.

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
    return {"site": {
        # A pop-up that opens a pop-up of its own.
        "/nested": opener("/nested-child"),
        "/nested-child": opener("/nested-grandchild"),
        "/nested-grandchild": su.html("the pop-up's pop-up"),
    }}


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


SCENARIOS = [site_window_dialogs_hold_only_their_window, site_window_closes_with_its_windows_and_downloads]
