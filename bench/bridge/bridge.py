"""Bridge bench: round trips through window.__OVIX_SHELL__ in the real application's page.

  command - invoke("app_info") until its promise resolves (an at-once command).
  event   - invoke("reveal_download") until the page's listener of "push-download" runs: with no
            file downloaded, that at-once command answers and pushes a download state from the
            backend (the "file is gone" state), so this is invoke -> backend emit -> listener.

performance.now() is rounded to 1 ms in the page, so each sample is one batch of BATCH calls run
one after another and timed as a whole: the per-call time of that batch. 1,000 calls make
1000/BATCH samples; the median and 99th percentile are over those (a tail shorter than a batch is
averaged away). After 100 untimed warm-up calls.

    bench/bridge/run [BUILD_DIR]
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "startup"))
import startup  # noqa: E402  (the application's start under WebKitWebDriver)

CALLS = 1000
BATCH = 10

SCRIPT = r"""
const [calls, batch, done] = arguments;
const s = window.__OVIX_SHELL__;
const pct = (xs, p) => { const a = [...xs].sort((x, y) => x - y); return a[Math.min(a.length - 1, Math.ceil(p / 100 * a.length) - 1)]; };
async function bench(once) {
  for (let i = 0; i < 100; i++) await once();
  const per = [];
  const t0 = performance.now();
  for (let b = 0; b < calls / batch; b++) {
    const t = performance.now();
    for (let i = 0; i < batch; i++) await once();
    per.push((performance.now() - t) / batch);
  }
  const total = performance.now() - t0;
  return { median: pct(per, 50), p99: pct(per, 99), max: Math.max(...per), mean: total / calls, samples: per.length };
}
(async () => {
  // The clock's step, to show why batches are needed.
  let step = Infinity, last = performance.now();
  for (let i = 0; i < 200000 && step > 0.001; i++) { const t = performance.now(); if (t !== last) { step = Math.min(step, t - last); last = t; } }
  const command = await bench(() => s.invoke("app_info"));
  let wake = null;
  const id = await s.listen("push-download", () => { const w = wake; wake = null; if (w) w(); });
  const event = await bench(() => new Promise((resolve, reject) => { wake = resolve; s.invoke("reveal_download").catch(reject); }));
  await s.unlisten("push-download", id);
  return { step, command, event };
})().then(done, e => done({ error: String(e) }));
"""


def main(argv):
    build = Path(argv[1] if len(argv) > 1 else startup.ROOT / "build" / "default").resolve()
    exe = build / "ovix-optimizer"
    if not exe.exists():
        print(f"bridge: need {exe} (build it first)", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        print("bridge: no display; run under xvfb-run", file=sys.stderr)
        return 2
    work = Path(tempfile.mkdtemp(prefix="ovix-bench-bridge-"))
    results = {}

    def measure(driver):
        driver.set_script_timeout(120)
        results.update(driver.execute_async_script(SCRIPT, CALLS, BATCH))

    try:
        startup.ours_round(exe, work, then=measure)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if "error" in results:
        print(f"bridge: the page failed: {results['error']}", file=sys.stderr)
        return 1
    print(f"Bridge round trip, {CALLS} calls in batches of {BATCH} (page clock step {results['step']:g} ms)")
    print(f"{'':36} {'median ms':>10} {'p99 ms':>8} {'max ms':>8} {'mean ms':>8}")
    for key, label in (("command", "invoke app_info -> resolved"),
                       ("event", "invoke reveal_download -> listener")):
        r = results[key]
        print(f"{label:36} {r['median']:10.3f} {r['p99']:8.3f} {r['max']:8.3f} {r['mean']:8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
