"""Start-up without a driver: spawn to the first painted frame of the sign-in form, and memory.

Our release build (no automation) against Debian's chromium in --app mode and against the bare
web view (bare_view.c: the same engine as ours in a plain window, nothing else) on the same page
(ui/dist from a static server on 127.0.0.1), each started cold with a fresh profile and nothing
attached. The first painted frame is read from the X server (paint.py): the wall-clock time of
the first screen sample in which the window shows the sign-in form, from the exec recorded by
the launcher. PSS and RSS are summed over the process tree 2 s after that frame; rounds during
which other processes of either engine ran are flagged, as these share pages with ours and lower
PSS (not RSS). Rounds alternate the order; round 0 warms the file cache and is not counted.

Variants of ours run in the same rounds, each NAME=EXECUTABLE[,VAR=VALUE...]: another build, or
the same one with an environment variable set (WEBKIT_DISABLE_DMABUF_RENDERER=0 turns the
DMA-BUF renderer back on).

--dist DIR serves another build of the page to chromium and the bare view (ours embeds its own),
for a comparison with an older tree. --shots DIR saves, for every program and round, the frame on screen at the sample that counted
(DIR/<round>-<name>.png) and the frame before it (<round>-<name>-before.png). The watcher then
grabs the whole window at every sample, which samples less often: look at the pictures, time
without it.

    bench/startup/first-paint [--shots DIR] [--dist DIR] [BUILD_DIR] [ROUNDS] [NAME=EXE[,VAR=VALUE...] ...]
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from paint import PaintWatch
from startup import ROOT, SETTLE_S, chromium_flags, launcher, memory, ours_env, read_start, serve, stop, tree

STABLE_S = 1.0  # the column unchanged this long: the page has settled
LIMIT_S = 20.0


def engine_processes():
    """Live processes of either engine on the machine (ours among them)."""
    found = set()
    for p in Path("/proc").iterdir():
        try:
            stat = (p / "stat").read_text() if p.name.isdigit() else ""
        except OSError:
            continue
        comm, state = stat[stat.find("(") + 1 : stat.rfind(")")], stat[stat.rfind(")") + 2 :][:1]
        if state != "Z" and (comm.startswith("WebKit") or comm in ("chromium", "chrome", "chrome_crashpad")):
            found.add(int(p.name))
    return found


def bare_view(top):
    """The bare web view, built from its source for this run."""
    exe = top / "bare-view"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", str(exe), str(Path(__file__).with_name("bare_view.c")), *flags], check=True)
    return exe


def save_shots(w, painted, shots, label):
    """The frame that counted and the one before it, as PNG files."""
    shown = w.frame_at(painted)
    earlier = [f for t, f in w.frames if t < painted and f is not shown]
    if shown:
        shown.save_png(shots / f"{label}.png")
    if earlier:
        earlier[-1].save_png(shots / f"{label}-before.png")


def watch(cmd, env, work, name, tag=None, shots=None, label=""):
    exe_launcher = launcher(work / f"launch-{name}", cmd[0])
    proc = subprocess.Popen([str(exe_launcher), *cmd[1:]], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        w = PaintWatch(proc.pid, shots=shots is not None)
        end = time.monotonic() + LIMIT_S
        while time.monotonic() < end:
            time.sleep(0.1)
            s = w.samples
            if len(s) > 2 and s[-1][0] - s[0][0] > STABLE_S:
                last = s[-1][1]
                since = next((t for t, c in reversed(s) if c != last), s[0][0])
                if s[-1][0] - since > STABLE_S and sum(1 for v in last if v < 128) >= 20:
                    break
        painted = w.first_painted()
        start, pid = read_start(exe_launcher)
        if painted is None:
            raise RuntimeError(f"{name}: no painted sign-in form seen")
        if shots is not None:
            save_shots(w, painted, shots, label)
        time.sleep(max(0.0, painted + SETTLE_S - time.time()))
        pids = tree(pid, tag)
        pss, rss = memory(pids)
        return dict(paint=(painted - start) * 1000, pss=pss, rss=rss, procs=len(pids),
                    others=engine_processes() - pids)
    finally:
        stop(proc, tree(proc.pid, tag), lambda: os.killpg(proc.pid, signal.SIGTERM))


def main(argv):
    flags = {}
    while len(argv) > 2 and argv[1] in ("--shots", "--dist"):
        flags[argv[1]] = Path(argv[2]).resolve()
        argv = [argv[0], *argv[3:]]
    shots = flags.get("--shots")
    if shots:
        shots.mkdir(parents=True, exist_ok=True)
    build = Path(argv[1] if len(argv) > 1 else ROOT / "build" / "release").resolve()
    rounds = int(argv[2]) if len(argv) > 2 else 5
    variants = {"ours": (build / "ovix-optimizer", {})}
    for spec in argv[3:]:
        name, _, rest = spec.partition("=")
        exe, *pairs = rest.split(",")
        variants[name] = (Path(exe).resolve(), dict(p.split("=", 1) for p in pairs))
    dist = flags.get("--dist", ROOT / "ui" / "dist")
    for _, (exe, _) in variants.items():
        if not exe.exists():
            print(f"first-paint: {exe} is missing", file=sys.stderr)
            return 2
    if not (dist / "index.html").exists() or not os.environ.get("DISPLAY"):
        print("first-paint: need ui/dist and a display (run under xvfb-run)", file=sys.stderr)
        return 2
    cfg = json.loads((ROOT / "config" / "app.json").read_text())
    size = (cfg["window"]["width"], cfg["window"]["height"])
    server = serve(dist)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    top = Path(tempfile.mkdtemp(prefix="ovix-bench-paint-"))
    names = [*variants, "chromium", "bare"]
    results = {n: [] for n in names}
    try:
        bare = bare_view(top)
        for i in range(rounds + 1):
            order = names if i % 2 else list(reversed(names))
            for name in order:
                work = top / f"{name}-{i}"
                work.mkdir(parents=True)
                if name == "chromium":
                    env = dict(os.environ, HOME=str(work / "home"))
                    profile = work / "profile"
                    r = watch(["/usr/bin/chromium", *chromium_flags(profile, size), f"--app={url}"], env, work, name,
                              tag=str(work), shots=shots, label=f"{i}-{name}")
                elif name == "bare":
                    # The engine's settings as ours runs it (the shell turns the DMA-BUF renderer off).
                    env = {**ours_env(work), "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
                    r = watch([str(bare), url], env, work, name, shots=shots, label=f"{i}-{name}")
                else:
                    exe, extra = variants[name]
                    env = {**ours_env(work), **extra}
                    r = watch([str(exe)], env, work, name, shots=shots, label=f"{i}-{name}")
                if i:
                    results[name].append(r)
                print(f"first-paint: round {i}{' (warm-up)' if not i else ''} {name:10} paint {r['paint']:6.0f} ms  "
                      f"PSS {r['pss']:5.0f} MB  RSS {r['rss']:5.0f} MB  {r['procs']} processes"
                      + (f"  ({len(r['others'])} other engine processes running)" if r["others"] else ""), flush=True)
    finally:
        server.shutdown()
        shutil.rmtree(top, ignore_errors=True)

    def spread(name, key):
        v = [r[key] for r in results[name]]
        return min(v), statistics.median(v), max(v)

    print(f"\nStart-up without a driver, {rounds} rounds; min / median / max (paint: exec -> first painted sign-in frame;"
          " ratios: within each round)")
    keys = ("paint", "pss", "rss")
    print(f"{'':17} {'paint ms':>22} {'PSS MB':>20} {'RSS MB':>20}")
    for n in names:
        print(f"{n:17} " + "   ".join(" ".join(f"{v:6.0f}" for v in spread(n, k)) for k in keys))
    for n in variants:
        for ref, short in (("chromium", "chr"), ("bare", "bare")):
            # Ratios within each round, then min / median / max over the rounds.
            ratios = {k: [o[k] / c[k] for o, c in zip(results[n], results[ref])] for k in keys}
            print(f"{n + ' / ' + short:17} " + "   ".join(
                " ".join(f"{v:6.2f}" for v in (min(r), statistics.median(r), max(r))) for r in ratios.values()))
    flagged = {n: sum(1 for r in results[n] if r["others"]) for n in names}
    if any(flagged.values()):
        print("rounds with other engine processes running (their shared pages lower PSS): "
              + ", ".join(f"{n} {k} of {rounds}" for n, k in flagged.items()))
        for n in variants:
            pss = [o["pss"] / c["pss"] for o, c in zip(results[n], results["chromium"]) if not (o["others"] or c["others"])]
            if pss:
                print(f"{n} / chr PSS over the {len(pss)} rounds without them: "
                      f"{min(pss):.2f} / {statistics.median(pss):.2f} / {max(pss):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
