"""Start-up bench: our executable against Debian's chromium in --app mode on the same page.

Each round starts both cold (a fresh process and a fresh profile; the file cache is warm after an
untimed warm-up round of each) and measures:
  load  - from the exec of the launcher to the page's load event end. The exec time is written by
          a two-line launcher script ($EPOCHREALTIME, then exec); the load time is read from the
          page's own Navigation Timing (performance.timeOrigin + loadEventEnd, wall clock, 1 ms).
  poll  - from the same exec to the first poll that saw document.readyState "complete" (WebDriver
          for ours, the DevTools pipe for chromium; includes the driver's own start and latency).
  PSS, RSS - summed over the process tree 2 s after load (ours: the application and its
          WebKitWebProcess/WebKitNetworkProcess children; chromium: all its processes).

    bench/startup/run [BUILD_DIR] [ROUNDS]
"""

import http.server
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

ROOT = Path(__file__).resolve().parents[2]
DRIVER = "/usr/bin/WebKitWebDriver"
CHROMIUM = "/usr/bin/chromium"
SETTLE_S = 2.0
LOAD_JS = ("const n = performance.getEntriesByType('navigation')[0];"
           "return [document.readyState, n ? performance.timeOrigin + n.loadEventEnd : 0, location.href];")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, fn, timeout=30.0, every=0.02):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            last = fn()
            if last:
                return last
        except Exception as e:  # not up yet
            last = repr(e)
        time.sleep(every)
    raise RuntimeError(f"timed out waiting for {what} (last: {last!r})")


def launcher(path, target):
    """A launcher that records its pid and the wall-clock time of the exec, then execs target."""
    path.write_text(f'#!/bin/bash\necho "$EPOCHREALTIME $$" > "{path}.start"\nexec "{target}" "$@"\n')
    path.chmod(0o755)
    return path


def read_start(path):
    t, pid = Path(str(path) + ".start").read_text().split()
    return float(t), int(pid)


# ---- Process tree memory

def tree(root, tag=None):
    """root and all its descendants, plus processes naming `tag` (chromium's crash handlers, which
    leave its tree and keep their database in its HOME)."""
    parent = {}
    for p in Path("/proc").iterdir():
        if not p.name.isdigit():
            continue
        try:
            stat = (p / "stat").read_text()
            parent[int(p.name)] = int(stat[stat.rindex(")") + 2:].split()[1])
            if tag and tag in (p / "cmdline").read_bytes().decode(errors="replace"):
                parent.setdefault(-1, set()).add(int(p.name))
        except (OSError, ValueError):
            pass
    found = {root} | set(parent.pop(-1, set()) if tag else set())
    grew = True
    while grew:
        grew = False
        for pid, pp in parent.items():
            if pp in found and pid not in found:
                found.add(pid)
                grew = True
    return found


def memory(pids):
    pss = rss = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                k, _, v = line.partition(":")
                if k == "Pss":
                    pss += int(v.split()[0])
                elif k == "Rss":
                    rss += int(v.split()[0])
        except OSError:
            pass
    return pss / 1024, rss / 1024


# ---- Ours, under WebKitWebDriver

def ours_env(work):
    """A fresh HOME and XDG folders in `work`, and every address outside loopback dead."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_CONFIG", "XDG_CACHE", "XDG_RUNTIME", "OVIX_"))}
    for d in ("home", "config", "cache", "data", "run"):
        (work / d).mkdir(parents=True)
    os.chmod(work / "run", 0o700)
    dead = f"http://127.0.0.1:{free_port()}"  # nothing listens: the service calls fail at once, locally
    env.update(HOME=str(work / "home"), XDG_CONFIG_HOME=str(work / "config"), XDG_CACHE_HOME=str(work / "cache"),
               XDG_DATA_HOME=str(work / "data"), XDG_RUNTIME_DIR=str(work / "run"),
               OVIX_API_BASE=dead + "/", OVIX_BOOKING_SITE=dead + "/",
               # Anything not on loopback goes to a dead loopback proxy.
               http_proxy=dead, https_proxy=dead, HTTPS_PROXY=dead, no_proxy="127.0.0.1,localhost",
               NO_PROXY="127.0.0.1,localhost")
    return env


def ours_round(exe, work, then=None, env_change=None):
    """One start of ours; `then(driver)` runs on the loaded page before it quits. `env_change`
    sets variables on top of ours_env (None removes one)."""
    env = ours_env(work)
    for k, v in (env_change or {}).items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    exe_launcher = launcher(work / "launch-ours", exe)
    opts = Options()
    opts.binary_location = str(exe_launcher)
    opts.add_argument("--automation")
    opts.set_capability("browserName", "ovix-optimizer")
    port = free_port()
    drv = subprocess.Popen([DRIVER, f"--port={port}"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = None
    try:
        wait_for("the driver", lambda: socket.create_connection(("127.0.0.1", port), 0.2).close() or True)
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=opts)

        def loaded():
            state, end, href = driver.execute_script(LOAD_JS)
            return (time.time(), end) if state == "complete" and end > 0 and href.startswith("ovix:") else None

        polled, load_end = wait_for("our page to load", loaded)
        start, pid = read_start(exe_launcher)
        time.sleep(SETTLE_S)
        pss, rss = memory(tree(pid))
        procs = len(tree(pid))
        if then:
            then(driver)
        return dict(load=(load_end / 1000 - start) * 1000, poll=(polled - start) * 1000, pss=pss, rss=rss, procs=procs)
    finally:
        if driver:
            try:
                driver.quit()
            except Exception:
                pass
        drv.terminate()
        try:
            drv.wait(10)
        except subprocess.TimeoutExpired:
            drv.kill()


# ---- Chromium in --app mode, over the DevTools pipe

class Cdp:
    def __init__(self, rfd, wfd):
        self.r, self.w, self.buf, self.next_id = rfd, wfd, b"", 0

    def call(self, method, params=None, session=None, timeout=10):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.w, json.dumps(msg).encode() + b"\0")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while b"\0" in self.buf:
                raw, self.buf = self.buf.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise RuntimeError(reply["error"])
                    return reply["result"]
            chunk = os.read(self.r, 1 << 16)
            if not chunk:
                raise RuntimeError("chromium closed the DevTools pipe")
            self.buf += chunk
        raise RuntimeError(f"no answer to {method}")


def stop(proc, pids, ask):
    """Asks `proc` to end (`ask`), waits, then kills it and the stragglers in `pids` of this run."""
    try:
        ask()
    except OSError:
        pass
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass


def chromium_flags(profile, size):
    return ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-first-run", "--no-default-browser-check", f"--user-data-dir={profile}",
            f"--window-size={size[0]},{size[1]}"]


def chromium_round(url, work, size):
    (work / "home").mkdir(parents=True)
    exe_launcher = launcher(work / "launch-chromium", CHROMIUM)
    to_child, from_parent = os.pipe()  # we write commands; chromium reads fd 3
    from_child, to_parent = os.pipe()  # chromium writes fd 4; we read

    def fds():
        os.dup2(to_child, 3)
        os.dup2(to_parent, 4)

    profile = work / "profile"
    env = dict(os.environ, HOME=str(work / "home"))
    proc = subprocess.Popen(
        [str(exe_launcher), *chromium_flags(profile, size), "--remote-debugging-pipe", f"--app={url}"],
        env=env, preexec_fn=fds, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_child)
    os.close(to_parent)
    try:
        cdp = Cdp(from_child, from_parent)

        def page():
            for t in cdp.call("Target.getTargets")["targetInfos"]:
                if t["type"] == "page" and t["url"].startswith(url):
                    return t["targetId"]
            return None

        target = wait_for("chromium's page", page)
        session = cdp.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]

        def loaded():
            r = cdp.call("Runtime.evaluate", {"expression": "(() => {" + LOAD_JS + "})()", "returnByValue": True},
                         session)
            state, end, _ = r["result"]["value"]
            return (time.time(), end) if state == "complete" and end > 0 else None

        polled, load_end = wait_for("chromium's page to load", loaded)
        start, pid = read_start(exe_launcher)
        time.sleep(SETTLE_S)
        pids = tree(pid, tag=str(work))
        pss, rss = memory(pids)
        return dict(load=(load_end / 1000 - start) * 1000, poll=(polled - start) * 1000, pss=pss, rss=rss,
                    procs=len(pids))
    finally:
        stop(proc, tree(proc.pid, tag=str(work)), proc.terminate)
        os.close(from_child)
        os.close(from_parent)


def serve(folder):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=str(folder), **kw)

        def log_message(self, *a):
            pass

    Quiet.extensions_map = {**Quiet.extensions_map, ".js": "text/javascript"}
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main(argv):
    build = Path(argv[1] if len(argv) > 1 else ROOT / "build" / "default").resolve()
    rounds = int(argv[2]) if len(argv) > 2 else 5
    exe = build / "ovix-optimizer"
    dist = ROOT / "ui" / "dist"
    if not exe.exists() or not (dist / "index.html").exists():
        print(f"startup: need {exe} and {dist}/index.html (build both first)", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        print("startup: no display; run under xvfb-run", file=sys.stderr)
        return 2
    window = json.loads((ROOT / "config" / "app.json").read_text())
    size = (1100, 720)
    try:
        size = (window["window"]["width"], window["window"]["height"])
    except (KeyError, IndexError, TypeError):
        pass
    server = serve(dist)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    top = Path(tempfile.mkdtemp(prefix="ovix-bench-startup-"))
    results = {"ours": [], "chromium": []}
    try:
        for i in range(rounds + 1):  # round 0 warms the file cache and is not counted
            for name in (("ours", "chromium") if i % 2 else ("chromium", "ours")):
                work = top / f"{name}-{i}"
                r = ours_round(exe, work) if name == "ours" else chromium_round(url, work, size)
                if i:
                    results[name].append(r)
                print(f"startup: round {i}{' (warm-up)' if not i else ''} {name:8} load {r['load']:6.0f} ms  "
                      f"poll {r['poll']:6.0f} ms  PSS {r['pss']:5.0f} MB  RSS {r['rss']:5.0f} MB  "
                      f"{r['procs']} processes", flush=True)
    finally:
        server.shutdown()
        shutil.rmtree(top, ignore_errors=True)

    med = {n: {k: statistics.median(r[k] for r in rs) for k in ("load", "poll", "pss", "rss", "procs")}
           for n, rs in results.items()}
    print(f"\nStart-up, median of {rounds} rounds (load: exec -> page load event end, page clock)")
    print(f"{'':10} {'load ms':>8} {'poll ms':>8} {'PSS MB':>8} {'RSS MB':>8} {'processes':>10}")
    for n in ("ours", "chromium"):
        m = med[n]
        print(f"{n:10} {m['load']:8.0f} {m['poll']:8.0f} {m['pss']:8.0f} {m['rss']:8.0f} {m['procs']:10.0f}")
    o, c = med["ours"], med["chromium"]
    print(f"{'ratio':10} {o['load'] / c['load']:8.2f} {o['poll'] / c['poll']:8.2f} {o['pss'] / c['pss']:8.2f} "
          f"{o['rss'] / c['rss']:8.2f}   (ours / chromium)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
