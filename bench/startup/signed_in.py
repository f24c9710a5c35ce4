"""Start-up signed in: spawn to the first painted frame of the overview, no driver attached.

The application (default preset) signs in once to the demo service under WebKitWebDriver and
quits; then each round starts every program named on the command line cold, with nothing
attached, on that stored session, and reads the first frame in which the signed-in frame's
sidebar is drawn from the X server (paint.py: most of the sidebar's text rows that end dark are
drawn dark; the start-up placeholder "正在启动…" lies in the middle of the window, outside the
band). Rounds alternate the order; round 0 warms the file cache and is not counted. Each ratio is
NAME / the first program within one round. --shots DIR saves the counted frame of each start.

    bench/startup/signed-in [--shots DIR] [BUILD_DIR] [ROUNDS] [NAME=EXE ...]
"""

import statistics
import sys
import time
from pathlib import Path

from first_paint import watch
from startup import ROOT

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import e2e  # noqa: E402  (the end-to-end harness: demo service, application under the driver)


def main(argv):
    shots = None
    if len(argv) > 2 and argv[1] == "--shots":
        shots = Path(argv[2]).resolve()
        shots.mkdir(parents=True, exist_ok=True)
        argv = [argv[0], *argv[3:]]
    build = Path(argv[1] if len(argv) > 1 else ROOT / "build" / "default").resolve()
    rounds = int(argv[2]) if len(argv) > 2 else 5
    programs = {"ours": build / "ovix-optimizer"}
    for spec in argv[3:]:
        name, _, exe = spec.partition("=")
        programs[name] = Path(exe).resolve()
    run = e2e.Run(build)
    results = {n: [] for n in programs}
    try:
        app = run.start_app()
        e2e.wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
        e2e.submit_sign_in(app)
        e2e.wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=30)
        run.stop_app()
        names = list(programs)
        for i in range(rounds + 1):
            for name in names if i % 2 else list(reversed(names)):
                work = run.work / f"{name}-{i}"
                work.mkdir()
                r = watch([str(programs[name])], run.env, work, name, shots=shots, label=f"signed-in-{i}-{name}")
                time.sleep(0.5)  # one instance at a time: the one before has let go of its lock
                if i:
                    results[name].append(r)
                print(f"signed-in: round {i}{' (warm-up)' if not i else ''} {name:10} paint {r['paint']:6.0f} ms",
                      flush=True)
    finally:
        run.close()
    print(f"\nStart-up signed in, {rounds} rounds; paint ms: exec -> first painted overview frame; min / median / max")
    first = names[0]
    for n in names:
        v = [r["paint"] for r in results[n]]
        ratio = [r["paint"] / f["paint"] for r, f in zip(results[n], results[first])]
        print(f"{n:12} {min(v):6.0f} {statistics.median(v):6.0f} {max(v):6.0f}"
              + (f"   {n} / {first}: {min(ratio):.2f} / {statistics.median(ratio):.2f} / {max(ratio):.2f}"
                 if n != first else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
