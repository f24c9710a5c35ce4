"""scripts/run started again with nothing changed, against the application started alone.

Each round, in alternating order, from a fresh profile, measured like the start-up bench (from the
exec of a launcher to the page's load event end, and to the driver's first poll that saw it):
  run-script - the driver starts scripts/run, which checks the packages, the page build and its two
               build targets, starts its demo service and then the application (with --automation,
               which the script hands on).
  app-alone  - the application with the same settings against a demo service started beforehand,
               which is not timed: the floor scripts/run adds its work to.
Then each step of scripts/run is timed by itself: install-deps, build-ui, and the build of the two
targets (which runs build-ui again). Round 0 warms up, builds whatever is not built yet, and is not
counted; medians are printed.

    bench/run-script/run [ROUNDS]
"""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench" / "startup"))
from startup import ours_round, read_start, wait_for  # noqa: E402

STEPS = {
    "install-deps": ["scripts/install-deps"],
    "build-ui": ["scripts/build-ui"],
    "build": ["scripts/build", "default", "ovix-optimizer", "ovix-demo-service"],
}


def gone(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def script_round(work):
    # Without OVIX_API_BASE and OVIX_BOOKING_SITE the script starts its own demo service.
    r = ours_round(ROOT / "scripts" / "run", work, env_change={"OVIX_API_BASE": None, "OVIX_BOOKING_SITE": None})
    # The application closed with the session; the script then ends its demo service and itself.
    _, pid = read_start(work / "launch-ours")
    wait_for("scripts/run to end", lambda: gone(pid), timeout=20)
    return r


def start_demo(work):
    ready = work / "demo.ready"
    proc = subprocess.Popen([str(ROOT / "build" / "default" / "ovix-demo-service"), "--https", "--booking-http",
                             "--ready", str(ready)], stdout=subprocess.DEVNULL)
    wait_for("the demo service", ready.exists, timeout=20)
    info = dict(line.split("=", 1) for line in ready.read_text().splitlines() if "=" in line)
    return proc, {"OVIX_API_BASE": info["api"], "OVIX_BOOKING_SITE": info["booking"], "SSL_CERT_FILE": info["ca"]}


def step_times():
    out = {}
    for name, cmd in STEPS.items():
        t0 = time.monotonic()
        subprocess.run(cmd, cwd=ROOT, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out[name] = (time.monotonic() - t0) * 1000
    return out


def main(argv):
    rounds = int(argv[1]) if len(argv) > 1 else 5
    if not os.environ.get("DISPLAY"):
        print("run-script: no display; run under xvfb-run", file=sys.stderr)
        return 2
    top = Path(tempfile.mkdtemp(prefix="ovix-bench-run-script-"))
    subprocess.run(STEPS["build"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    demo, demo_env = start_demo(top)
    results = {"run-script": [], "app-alone": []}
    steps = []
    try:
        for i in range(rounds + 1):
            for name in (("run-script", "app-alone") if i % 2 else ("app-alone", "run-script")):
                work = top / f"{name}-{i}"
                if name == "run-script":
                    r = script_round(work)
                else:
                    r = ours_round(ROOT / "build" / "default" / "ovix-optimizer", work, env_change=demo_env)
                if i:
                    results[name].append(r)
                print(f"run-script: round {i}{' (warm-up)' if not i else ''} {name:10} load {r['load']:6.0f} ms  "
                      f"poll {r['poll']:6.0f} ms", flush=True)
            s = step_times()
            if i:
                steps.append(s)
            print("run-script: steps " + "  ".join(f"{k} {v:5.0f} ms" for k, v in s.items()), flush=True)
    finally:
        demo.send_signal(signal.SIGTERM)
        demo.wait(10)
        shutil.rmtree(top, ignore_errors=True)

    print(f"\nscripts/run with nothing changed, median of {rounds} rounds (exec -> page load event end)")
    print(f"{'':12} {'load ms':>8} {'poll ms':>8}")
    for n, rs in results.items():
        print(f"{n:12} {statistics.median(r['load'] for r in rs):8.0f} {statistics.median(r['poll'] for r in rs):8.0f}")
    for k in STEPS:
        print(f"step {k:12} {statistics.median(s[k] for s in steps):8.0f} ms")
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
