"""Long-list bench: the real application's page with many announcements and lesson slots.

For each size the demo service (tests/demo) serves that many announcements and that many lesson
slots (all on one day, so the day's list has every one of them); the application is started under
WebKitWebDriver, signed in, and each round measures, in the page:
  mount  - from the click on the navigation item to the frame after the list is in the document:
           every row, or for a long list (drawn only near the screen) its last row and the rows
           on screen (for the week: after the slots arrived from the backend);
  event  - one backend event that changes the frame's state ("push-download", answered to
           invoke("reveal_download")) until the frame after the page's own handlers re-rendered:
           the listener waits behind the render the frame queued (a microtask, then a message),
           then for the next animation frame and a task after it;
  busy   - the part of that time the page was at work: until its handlers and render were done,
           plus that frame's own rendering (from the animation frame to the task after it). The
           rest is waiting for the next frame, which comes at the display's pace (16.7 ms at 60 Hz);
  scroll - the list scrolled by one screen until the frame after it (the rows drawn near the
           screen follow the scroll position);
  PSS    - of the WebKitWebProcess, after the round.
Round 0 warms up and is not counted; min / median / max over the rounds (events and scrolls: 5 a
round).

    bench/page/run [BUILD_DIR] [ROUNDS] [SIZES]
"""

import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import e2e  # noqa: E402  (the end-to-end harness: demo service, application under the driver)

EVENTS_PER_ROUND = 5

# Clicks the navigation item and answers the time until the frame after `count` rows of `rows`
# are in the document.
MOUNT_JS = """
const [label, rows, count, done] = arguments;
const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const nav = [...document.querySelectorAll("button.nav__item")].find((b) => b.textContent.startsWith(label));
const there = () =>
  document.querySelectorAll(rows).length >= count ||
  (document.querySelector(`[aria-posinset="${count}"]`) && document.querySelectorAll(rows).length > 1);
const t0 = performance.now();
nav.click();
new Promise((resolve) => {
  if (there()) return resolve();
  const seen = new MutationObserver(() => {
    if (there()) {
      seen.disconnect();
      resolve();
    }
  });
  seen.observe(document.body, { childList: true, subtree: true });
}).then(painted).then(() => done(performance.now() - t0));
"""

# One "push-download" through the backend; answers the time until the frame after the page's
# handlers ran. Our listener is registered after the frame's, so the frame's render is queued
# first: a microtask (the view library schedules from one) and a message wait behind it.
EVENT_JS = """
const [done] = arguments;
const shell = window.__OVIX_SHELL__;
const channel = new MessageChannel();
let t0 = 0;
let id = null;
channel.port1.onmessage = () => {
  const handled = performance.now();
  requestAnimationFrame(() => {
    const frame = performance.now();
    setTimeout(() => {
      const t = performance.now();
      shell.unlisten("push-download", id).then(() => done([t - t0, handled - t0 + (t - frame)]));
    }, 0);
  });
};
shell.listen("push-download", () => queueMicrotask(() => channel.port2.postMessage(0))).then((got) => {
  id = got;
  t0 = performance.now();
  shell.invoke("reveal_download");
});
"""


# Scrolls the main area by one screen and answers the time until the frame after it.
SCROLL_JS = """
const [done] = arguments;
const main = document.querySelector(".main");
const t0 = performance.now();
main.scrollBy({ top: main.clientHeight, behavior: "instant" });
requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
"""

# The display's pace: the median time between animation frames of the idle page.
FRAMES_JS = """
const [done] = arguments;
const at = [];
const step = (t) => (at.push(t), at.length < 61 ? requestAnimationFrame(step) : done(at.slice(1).map((v, i) => v - at[i]).sort((a, b) => a - b)[30]));
requestAnimationFrame(step);
"""


def web_process_pss(driver_pid):
    """PSS in MB of the WebKitWebProcess started under the driver (the application's child)."""
    from startup import memory, tree  # bench/startup/startup.py

    for pid in tree(driver_pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip().startswith("WebKitWebProces"):
                return memory([pid])[0]
        except OSError:
            pass
    raise RuntimeError("no web process")


def spread(values):
    return min(values), statistics.median(values), max(values)


def measure(build, size, rounds):
    run = e2e.Run(build, ["--announcements", str(size), "--slots", str(size)])
    # The shell's own renderer choice, not the end-to-end tests'.
    run.env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
    keys = ("mount", "event", "busy", "scroll", "pss")
    out = {f"{view}_{k}": [] for view in ("ann", "week") for k in keys}
    try:
        app = run.start_app()
        e2e.wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
        e2e.submit_sign_in(app)
        e2e.wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=30)
        # The booking account connects in the background after sign-in.
        e2e.wait_for("the booking login", lambda: run.demo.requests(server="booking", path="/api/auth/login"), 30)
        # Started again signed in, the page asks for the announcements as it mounts.
        app = run.start_app()
        e2e.wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=30)
        # Every announcement is unread: the badge counts them all once they are in.
        e2e.wait_for("the announcements", lambda: app.text(".nav__badge") == str(size), timeout=60)
        app.driver.set_script_timeout(120)
        out["frame"] = app.driver.execute_async_script(FRAMES_JS)
        for r in range(rounds + 1):
            for view, label, rows in (("ann", "公告", ".annitem"), ("week", "在线预约", ".booking__slot")):
                app.nav("概览")
                time.sleep(0.5)
                mount = app.driver.execute_async_script(MOUNT_JS, label, rows, size)
                time.sleep(1.0)  # entrances over, the page idle
                events, busy, scrolls = [], [], []
                for _ in range(EVENTS_PER_ROUND):
                    e, b = app.driver.execute_async_script(EVENT_JS)
                    events.append(e)
                    busy.append(b)
                    time.sleep(0.2)
                for _ in range(EVENTS_PER_ROUND):
                    scrolls.append(app.driver.execute_async_script(SCROLL_JS))
                    time.sleep(0.2)
                time.sleep(1.0)
                pss = web_process_pss(app.proc.pid)
                print(f"page: {size:>6} round {r}{' (warm-up)' if not r else ''} {view:4} mount {mount:7.0f} ms  "
                      f"event {statistics.median(events):6.1f} ms (max {max(events):6.1f}, busy "
                      f"{statistics.median(busy):5.1f})  scroll {statistics.median(scrolls):6.1f} ms  "
                      f"PSS {pss:6.0f} MB", flush=True)
                if r:
                    out[f"{view}_mount"].append(mount)
                    out[f"{view}_event"].extend(events)
                    out[f"{view}_busy"].extend(busy)
                    out[f"{view}_scroll"].extend(scrolls)
                    out[f"{view}_pss"].append(pss)
    finally:
        run.close()
    return out


def main(argv):
    build = Path(argv[1] if len(argv) > 1 else ROOT / "build" / "default").resolve()
    rounds = int(argv[2]) if len(argv) > 2 else 5
    sizes = [int(s) for s in (argv[3] if len(argv) > 3 else "10,1000,10000").split(",")]
    sys.path.insert(0, str(ROOT / "bench" / "startup"))
    results = {size: measure(build, size, rounds) for size in sizes}
    print(f"\nLong lists, {rounds} rounds (events and scrolls: {EVENTS_PER_ROUND} a round); min / median / max")
    print(f"{'':18} {'mount ms':>20} {'event -> frame ms':>22} {'page busy ms':>22} {'scroll -> frame ms':>22}"
          f" {'web process PSS MB':>20}")
    for size, out in results.items():
        for view, name in (("ann", "announcements"), ("week", "slots")):
            m, e, b, sc, p = (spread(out[f"{view}_{k}"]) for k in ("mount", "event", "busy", "scroll", "pss"))
            print(f"{size:>6} {name:11} {m[0]:6.0f} {m[1]:6.0f} {m[2]:6.0f}   {e[0]:6.1f} {e[1]:6.1f} {e[2]:6.1f}"
                  f"   {b[0]:6.1f} {b[1]:6.1f} {b[2]:6.1f}   {sc[0]:6.1f} {sc[1]:6.1f} {sc[2]:6.1f}"
                  f"   {p[0]:6.0f} {p[1]:6.0f} {p[2]:6.0f}")
    print("frame interval of the idle page (median of 60): "
          + ", ".join(f"{size}: {out['frame']:.1f} ms" for size, out in results.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
