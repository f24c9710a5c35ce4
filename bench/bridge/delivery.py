"""Delivery bench: what answers and events leave behind in the application process, and the round
trip against the engine's bare message reply, in the real application.

The application (default preset: automation built in) runs under WebKitWebDriver against the demo
service started with 10,000 announcements, signed in. Then, in the page, through
window.__OVIX_SHELL__:
  answers - invoke("get_announcements") 90 times (10,000 items an answer, about 2.5 MB of JSON);
            PSS of the application process after the 1st, 30th and 90th (each 2 s after);
  events  - "push-download" sized events emitted by the backend through the shell's emit (the
            automation build's "ovix_automation" handler, 1,000 a loop turn) until the page's
            listener has seen them: PSS after the first and after 100,000;
  round trip - invoke("app_info") against the same call answered in the message's own reply (the
            same handler's "bare"), 5,000 of each, interleaved call by call. The page's clock
            steps by 1 ms, so the backend times them: each call sits between two ticks (bare
            messages to the same handler, timed on arrival in µs); a call's round trip is the
            median from tick to tick less that of two ticks with no call between.
PSS and its anonymous part (Pss_Anon) come from /proc/PID/smaps_rollup of the application process
(not its WebKit children; the web process's PSS is given beside).

    bench/bridge/delivery [BUILD_DIR]
"""

import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import e2e  # noqa: E402  (the end-to-end harness: demo service, application under the driver)

SIZE = 10_000
ANSWER_MARKS = (1, 30, 90)
EVENTS = 100_000
SAMPLES = 5_000
SETTLE_S = 2.0
# A download state as the backend pushes it many times a second.
DOWNLOAD = ('{"status":"downloading","receivedBytes":734003200,"totalBytes":1073741824,"bytesPerSecond":5242880,'
            '"etaSeconds":65,"fileName":"MinecraftEducation-Demo.dmg","filePath":"/home/user/下载/MinecraftEducation-Demo.dmg",'
            '"error":null,"resignCount":0}')

ANSWERS_JS = """
const [count, size, done] = arguments;
const shell = window.__OVIX_SHELL__;
(async () => {
  const times = [];
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    const list = await shell.invoke("get_announcements");
    times.push(performance.now() - t0);
    if (!Array.isArray(list) || list.length !== size) throw new Error("an answer of " + (list && list.length));
  }
  return times;
})().then(done, (e) => done("err " + e));
"""

EVENTS_JS = """
const [count, payload, done] = arguments;
const shell = window.__OVIX_SHELL__;
const hook = window.webkit.messageHandlers.ovix_automation;
(async () => {
  if (window.__benchSeen === undefined) {
    window.__benchSeen = 0;
    await shell.listen("push-download", () => { window.__benchSeen += 1; });
  }
  const target = window.__benchSeen + count;
  const t0 = performance.now();
  await hook.postMessage({ op: "emit", name: "push-download", payload, count });
  while (window.__benchSeen < target) await new Promise((r) => setTimeout(r, 20));
  return performance.now() - t0;
})().then(done, (e) => done("err " + e));
"""

# Each sample: a tick, one call of the kind (none: nothing), a tick. The ticks are bare messages to
# the automation handler, which times them natively (µs): the gap is the call's round trip plus one
# tick's, which the kind "none" measures alone.
RTT_JS = """
const [samples, done] = arguments;
const shell = window.__OVIX_SHELL__;
const hook = window.webkit.messageHandlers.ovix_automation;
let id = 0;
const kinds = {
  ours: () => shell.invoke("app_info"),
  bare: () => hook.postMessage({ op: "bare", cmd: "app_info", id: ++id, args: "{}" }).then((text) => {
    const e = JSON.parse(text);
    if (!e.ok) throw e.error;
    return e.data;
  }),
  none: () => Promise.resolve(),
};
const names = Object.keys(kinds);
(async () => {
  for (const k of names) for (let i = 0; i < 300; i++) await kinds[k]();
  await hook.postMessage({ op: "ticks" });
  for (let i = 0; i < samples; i++) {
    for (let j = 0; j < names.length; j++) {
      const k = names[(i + j) % names.length];
      await hook.postMessage({ op: "tick", kind: k });
      await kinds[k]();
      await hook.postMessage({ op: "tick", kind: k, end: true });
    }
  }
  return JSON.parse(await hook.postMessage({ op: "ticks" }));
})().then(done, (e) => done("err " + e));
"""


def rollup(pid):
    """PSS and Pss_Anon in MB of one process."""
    values = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        key, _, rest = line.partition(":")
        if key in ("Pss", "Pss_Anon"):
            values[key] = int(rest.split()[0]) / 1024
    return values["Pss"], values["Pss_Anon"]


def web_process(app_pid):
    for pid in e2e.children(app_pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                return pid
        except OSError:
            pass
    return None


def run_js(app, script, *args):
    got = app.driver.execute_async_script(script, *args)
    if isinstance(got, str) and got.startswith("err "):
        raise RuntimeError(got)
    return got


def main(argv):
    build = Path(argv[1] if len(argv) > 1 else ROOT / "build" / "default").resolve()
    run = e2e.Run(build, ["--announcements", str(SIZE)])
    rows = []
    try:
        app = run.start_app()
        e2e.wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
        e2e.submit_sign_in(app)
        e2e.wait_for("the announcements", lambda: app.text(".nav__badge") == str(SIZE), timeout=60)
        app.driver.set_script_timeout(900)
        pid = app.browser[0]
        web = web_process(pid)
        time.sleep(SETTLE_S)

        def mark(label, extra=""):
            time.sleep(SETTLE_S)
            pss, anon = rollup(pid)
            web_pss = rollup(web)[0] if web else float("nan")
            rows.append((label, pss, anon, web_pss, extra))
            print(f"  {label:<24} PSS {pss:7.1f} MB  Pss_Anon {anon:7.1f} MB  web {web_pss:7.1f} MB  {extra}", flush=True)
            return pss

        mark("signed in")
        done = 0
        times = []
        for at in ANSWER_MARKS:
            times += run_js(app, ANSWERS_JS, at - done, SIZE)
            done = at
            mark(f"after {at} answer{'s' if at > 1 else ''}", f"answer {statistics.median(times):.0f} ms (median)")
        took = run_js(app, EVENTS_JS, 1, DOWNLOAD)
        mark("after 1 event")
        took = run_js(app, EVENTS_JS, EVENTS - 1, DOWNLOAD)
        mark(f"after {EVENTS:,} events", f"delivered in {took / 1000:.1f} s")

        gaps = run_js(app, RTT_JS, SAMPLES)
        med = {k: statistics.median(v) / 1000 for k, v in gaps.items()}
        ours, bare = med["ours"] - med["none"], med["bare"] - med["none"]
        print(f"Round trip, {SAMPLES:,} samples of each kind: ours {ours:.3f} ms, bare reply {bare:.3f} ms, "
              f"ours / bare {ours / bare:.3f} (medians of tick to tick {med['ours']:.3f} / {med['bare']:.3f} / "
              f"{med['none']:.3f} ms, less the ticks' own)", flush=True)
    finally:
        run.close()
    first = dict((r[0], r) for r in rows)
    a1, a90 = first["after 1 answer"], first[f"after {ANSWER_MARKS[-1]} answers"]
    e1, e_all = first["after 1 event"], first[f"after {EVENTS:,} events"]
    print(f"Growth: 90 answers {a90[1] - a1[1]:+.1f} MB PSS ({a90[2] - a1[2]:+.1f} anon) over the first; "
          f"{EVENTS:,} events {e_all[1] - e1[1]:+.1f} MB PSS ({e_all[2] - e1[2]:+.1f} anon) over the first")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
