"""What the booking-site window saves and how it says so: a file chooser only for the user's own
click on the site (never for another site's frame, a timer or a script trying again), names as long
as the folder allows, and a save under way and ended shown in the window.

The pages are site_window_use's with a few of this file's own; clicks and keys are real X input, and
what the window says is read through the accessibility bus as a screen reader reads it.
"""

import time
from pathlib import Path

import e2e
import site_window as sw
import site_window_use as su

FRAME = 'style="position:fixed;inset:0;width:100%;height:100%;border:0"'
LONG_240 = "l" * 236 + ".txt"
LONG_300 = "成" * 100 + ".txt"  # 304 bytes
SAVING = "正在保存：{}"
SAVED = "已保存：{}"
SHOW = "在 Finder 中显示"


def again(name):
    # The page starts the same download again on a timer and whenever its window has the focus back.
    go = su.click_download(name, "'/again.txt'")
    return (su.full("div", 'onclick="window.go()"') +
            f"<script>window.go = () => {{ {go} }}; addEventListener('focus', window.go);"
            " document.addEventListener('click', () => setInterval(window.go, 700), {once: true});</script>")


def pages(site, third):
    text = (200, {"Content-Type": "text/plain"}, b"a file\n")
    return {"site": {
        "/frame-clicked": su.html(f'<iframe {FRAME} src="{third}/download-link"></iframe>'),
        "/frame-alone": su.html(f'<iframe src="{third}/download-timer"></iframe>'
                                f'<iframe src="{third}/download-blob"></iframe>'),
        "/timer": su.html("<script>setTimeout(() => { " + su.click_download("timer.txt", "'/again.txt'")
                          + " }, 300)</script>"),
        "/again": su.html(again("again.txt")),
        "/again.txt": text,
        # The link fills the top half: a click below it gives the page the keyboard.
        "/held-half": su.html('<a href="/held.bin" style="position:fixed;left:0;top:0;width:100%;height:50%;'
                              'background:#e8f0ff">点这里</a>'),
        "/long-240": su.html(su.full("a", f'download="{LONG_240}" href="/again.txt"')),
        "/long-300": su.html(su.full("a", f'download="{LONG_300}" href="/again.txt"')),
    }, "third": {
        "/download-link": su.html(su.full("a", 'download="frame-click.txt" href="/frame.txt"')),
        "/download-timer": su.html("<script>setTimeout(() => { " + su.click_download("frame-auto.txt", "'/frame.txt'")
                                   + " }, 300)</script>"),
        "/download-blob": su.html("<script>setTimeout(() => { " + su.click_download(
            "frame-blob.txt", "URL.createObjectURL(new Blob(['from the frame']))") + " }, 600)</script>"),
        "/frame.txt": text,
    }}


def no_chooser_for(use, seconds):
    """No file chooser shows for `seconds`: the user would see one at once."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        e2e.check(sw.CHOOSER not in use.input.titles(), "no file chooser")
        time.sleep(0.1)


def site_window_asks_only_for_the_users_own_click(run):
    # A third party's frame gets no file chooser, clicked or not, for a link or a blob of its own; a
    # site's timer gets none; and after the user cancelled the one chooser of a click, neither the
    # page's timer nor its retry when the window has the focus back brings up another. (What is
    # logged of a refusal, the origin alone, is the unit tests'.)
    use = su.Use(run, more_pages=pages)
    try:
        before = su.files_under(use.home)
        use.open_and_click("/frame-clicked")
        e2e.wait_for("the frame's link followed", lambda: use.pages.saw("third", "/frame.txt"))
        no_chooser_for(use, 1.5)
        sw.open_site_page(run, use.pages, "/frame-alone", ("third", "/download-blob"))
        e2e.wait_for("the frame's timer", lambda: use.pages.saw("third", "/frame.txt"))
        sw.open_site_page(run, use.pages, "/timer", ("site", "/timer"))
        e2e.wait_for("the site's timer", lambda: use.pages.saw("site", "/again.txt"))
        no_chooser_for(use, 1.5)
        mark = use.pages.mark()
        use.open_and_click("/again")
        use.answer_chooser("Escape")
        e2e.wait_for("the page trying again", lambda: len([t for s, t in use.pages.seen[mark:]
                                                            if t == "/again.txt"]) >= 3, timeout=10)
        no_chooser_for(use, 2)
        e2e.check(su.files_under(use.home) == before, "nothing saved")
    finally:
        use.close()


def site_window_saves_names_that_fit(run):
    # A name of 240 bytes is saved as it is; one of 304 bytes is offered shortened to what the
    # folder allows, whole characters and its type kept, and saved so; nothing else stays.
    use = su.Use(run, more_pages=pages)
    try:
        before = set(su.files_under(use.home))
        use.open_and_click("/long-240")
        use.answer_chooser("Return")
        e2e.wait_for("the 240-byte name saved", lambda: (use.folder / LONG_240).exists())
        use.open_and_click("/long-300")
        use.answer_chooser("Return")
        short = "成" * 83 + ".txt"
        e2e.wait_for("the 304-byte name saved shortened", lambda: (use.folder / short).exists())
        time.sleep(0.5)
        e2e.check(set(su.files_under(use.home)) - before == {use.folder / LONG_240, use.folder / short},
                  f"the two files and nothing else, got {sorted(set(su.files_under(use.home)) - before)}")
        e2e.check(sw.alerts() == [], "no dialog says a file was not saved")
    finally:
        use.close()


def site_texts():
    """The site window's own texts (not its page's), as a screen reader reads them."""
    return [t for window in sw.window_texts() for t in window if t[0] != "label" or "保存" in t[1]]


def site_window_shows_a_save_under_way(run):
    # While a file arrives the window shows its name and how far it is; once whole, that it is
    # saved, with a button that shows it in the file manager, reached and pressed by keyboard.
    use = su.Use(run, folder="Saving", more_pages=pages)
    try:
        use.open_and_click("/held-half", at=(560, 150))
        use.answer_chooser("Return")
        e2e.wait_for("the file under way", lambda: any(use.folder.iterdir()))
        under_way = e2e.wait_for("the name and the progress", lambda: (lambda t: t if (
            ("label", SAVING.format("held.bin"), None, False) in t and
            [v for r, _, v, _ in t if r == "progress" and 0.4 <= v <= 0.6]) else None)(site_texts()))
        run.app.x_screenshot("site-window-saving")
        use.held.release.set()
        saved = e2e.wait_for("the file said saved", lambda: (lambda t: t if ("label", SAVED.format("held.bin"), None,
                                                                           False) in t else None)(site_texts()))
        e2e.check(not [t for t in saved if t[0] == "progress"], f"no progress once saved, got {saved}")
        e2e.check((use.folder / "held.bin").stat().st_size == su.HELD_BYTES, "the whole file")
        run.app.x_screenshot("site-window-saved-file")
        use.input.click(560, 500)  # below the link: the page has the keyboard
        for _ in range(4):
            use.input.keys("Tab")
            time.sleep(0.3)
            if [t for t in site_texts() if t[:2] == ("button", SHOW) and t[3]]:
                break
        e2e.check([t for t in site_texts() if t[:2] == ("button", SHOW) and t[3]],
                  f"Tab reaches {SHOW}, got {site_texts()}")
        use.input.keys("Return")
        e2e.wait_for("the file shown in the file manager", lambda: [p for p in use.opened()
                                                                    if Path(p) in (use.folder, use.folder / "held.bin")])
        e2e.check(not [o for o in under_way if "/" in o[1]], "the window names the file, not its folder")
    finally:
        use.held.release.set()
        use.close()


SCENARIOS = [site_window_asks_only_for_the_users_own_click, site_window_saves_names_that_fit,
             site_window_shows_a_save_under_way]
