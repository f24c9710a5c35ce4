"""End-to-end tests of the real application.

The real executable is driven through WebKitWebDriver on the virtual display, against the demo
service and booking platform (tests/demo) on 127.0.0.1 over HTTPS with a test CA that only this run
trusts. The application gets its own HOME and data folders; the Secret Service is the one of the
surrounding dbus-run-session (tests/support/with-keyring). Scenarios run in order on one profile, as
a user would go: first screen, a sign-in with the service out of reach, a refused and a good
sign-in with the service's announcements shown at once, points and check-in, probe and the demo
channel, the network-extension channel through a stand-in control program, the booking account with
a free and a balance-paid lesson, the booking site's window (which must not reach the application),
the balance after that payment, a WeChat Pay order withdrawn and an Alipay order paid on the demo's
pay page, 我的预约 with this run's bookings and a meeting link, cancelling with and without a refund,
connecting the booking account again after its login lapsed (a wrong phone refused first), the
installer download cut part-way and resumed, the data folder, the installer, its folder and a meeting link handed to a default
handler of the run's own, the smallest and the default window at the largest scale (with pictures of the
real window from the X server), the booking site's window
against a site of the test's own (site_window.py: it saves no file unasked and sends the user's browser
only where the user clicked; site_window_use.py: it saves what the user downloads where the user chooses,
keeps a payment form and the site's pop-ups in windows of its own, hands the browser one page a click, and
goes back and forward; site_window_downloads.py: it asks where to save only for the user's own click on the
site, saves names as long as the folder allows and shows a save under way and then
the saved file; site_window_closing.py: its dialogs hold only the site
window, the windows its pages opened and its downloads go with it however it closes, and a sign-out takes
the website's data), a start without --automation that must not serve the engine's remote
inspector, a restart that must stay signed in, a signed update refused under a
foreign key and installed under the build's own, a forced update
that cannot install and still lets the user sign out, a message and a maintenance notice pushed by
the service, where the keyboard focus goes after a sign-out and a sign-in and as each dialog closes
(by clicks that leave it where it was, as on macOS, and by keyboard), a token the service refuses, which ends
the session, and scripts/run itself (a sign-in
with the phone as typed, the update check with and without the demo's offer, Ctrl+C and SIGTERM), a long list
scrolled, and ninety large answers and 100,000 events that must leave the application's memory where it was;
then, each in a run and a desktop session of its own, the desktop's manual and PAC proxy settings followed by every
kind of request and by the booking-site window, and a sign-in refused by a proxy that is not there
(tests/e2e/proxy_scenarios.py).
Files, folders and links the application opens go to a stand-in default handler that only notes
them. Screenshots of the main screens go to tests/artifacts/e2e/.

    tests/e2e/run build/default [scenario-name ...]
"""

import base64
import faulthandler
import json
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import traceback
import urllib.error
import urllib.request
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.webkitgtk.options import Options

# Scenario modules beside this file import it as e2e, also when it runs as the program.
sys.modules.setdefault("e2e", sys.modules[__name__])

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
from png import rgb_png  # noqa: E402
import proxy_scenarios  # noqa: E402
ARTIFACTS = ROOT / "tests" / "artifacts" / "e2e"
DRIVER = "/usr/bin/WebKitWebDriver"

ACCOUNT = "demo@ovix.example"
PHONE = "13800138000"
WRONG_PHONE = "13900000000"
INSTALLER = "MinecraftEducation-Demo.dmg"
DROP_AFTER = 1536 * 1024
EXPIRED_TEXT = "登录已过期，请重新登录。"
WRONG_ACCOUNT_TEXT = "账号或手机号不正确，请检查后重试。"
UNREACHABLE_TEXT = "无法连接到服务器，请检查网络后重试。"


KEEP_DRAWING = (ROOT / "tests" / "support" / "keep-drawing.js").read_text()


def xwd_to_png(data):
    """A PNG of an X window dump in the ZPixmap form of a true-colour screen."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height, _, byte_order = fields[:8]
    bits_per_pixel, bytes_per_line, _, red_mask, green_mask, blue_mask = fields[11:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unexpected dump: format {pixmap_format}, {bits_per_pixel} bits per pixel")
    size = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    # Where each colour's byte sits in a pixel (the masks of a true-colour screen are whole bytes).
    place = lambda mask: ((mask & -mask).bit_length() - 1) // 8
    offsets = [place(m) if byte_order == 0 else size - 1 - place(m) for m in (red_mask, green_mask, blue_mask)]

    def rows():
        for y in range(height):
            line = pixels[y * bytes_per_line:y * bytes_per_line + size * width]
            rgb = bytearray(3 * width)
            for channel, offset in enumerate(offsets):
                rgb[channel::3] = line[offset::size]
            yield rgb

    return rgb_png(width, height, rows())


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_for(what, fn, timeout=15.0, every=0.1):
    """Polls fn until it answers something truthy; fails naming `what` with the last answer."""
    end = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = fn()
            if last:
                return last
        except Failure:
            raise
        except Exception as e:  # the page may be mid-render
            last = repr(e)
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what} (last: {last!r})")
        time.sleep(every)


class DemoService:
    """The demo service with request recording; one for the whole run."""

    def __init__(self, build, work, args=()):
        self.record = work / "requests.jsonl"
        ready = work / "demo.ready"
        exe = build / "ovix-demo-service"
        check(exe.exists(), f"{exe} is missing (build the tests first)")
        self.proc = subprocess.Popen(
            [str(exe), "--https", "--record", str(self.record), "--ready", str(ready),
             "--small-installer", "--drop-installer-after", str(DROP_AFTER), *args],
            stdout=subprocess.DEVNULL,
        )
        wait_for("the demo service", ready.exists, timeout=20)
        self.info = dict(line.split("=", 1) for line in ready.read_text().splitlines() if "=" in line)

    def _lines(self):
        return self.record.read_text().splitlines() if self.record.exists() else []

    def requests(self, server="service", path=None, method=None, after=0):
        """Recorded requests to `server` (after the first `after` of the record), filtered."""
        out = []
        for line in self._lines()[after:]:
            r = json.loads(line)
            if r["server"] != server:
                continue
            if path is not None and r["path"] != path:
                continue
            if method is not None and r["method"] != method:
                continue
            out.append(r)
        return out

    def mark(self):
        """Index to ask only for requests after this point."""
        return len(self._lines())

    def since(self, mark, **kw):
        return self.requests(after=mark, **kw)

    def stop(self):
        end_process(self.proc)


def end_process(proc, wait=10):
    """Asks `proc` to end (SIGTERM), and makes it after `wait` seconds."""
    proc.terminate()
    try:
        proc.wait(wait)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(5)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _answers(url):
    try:
        with urllib.request.urlopen(url, timeout=1) as r:
            return r.status == 200
    except OSError:
        return False


def alive(pid):
    """The process runs (a zombie has ended)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def children(pid):
    found = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(stat.parent.name))
    return found


def ended(pid, timeout):
    end = time.monotonic() + timeout
    while alive(pid):
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


class App:
    """One run of the real executable under WebKitWebDriver."""

    def __init__(self, exe, env, args=()):
        # The driver's client waits forever by default: a command that never gets its answer must
        # fail its scenario, not hang the whole run.
        RemoteConnection.set_timeout(90)
        opts = Options()
        opts.binary_location = str(exe)
        opts.add_argument("--automation")
        for a in args:
            opts.add_argument(a)
        opts.set_capability("browserName", "ovix-optimizer")
        # The driver hands its environment to the application it starts.
        port = free_port()
        # The driver passes the application's output on: kept, so that a sanitizer's report or a
        # crash of the application can be read after the run.
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        with open(ARTIFACTS / "app.log", "ab") as log:
            self.proc = subprocess.Popen([DRIVER, f"--port={port}"], env=env, stdout=log, stderr=log)
        self.url = url = f"http://127.0.0.1:{port}"
        self.driver = None
        self.browser = []
        try:
            wait_for("the driver", lambda: _answers(url + "/status"), timeout=10)
            self.driver = webdriver.Remote(command_executor=url, options=opts)
            self.browser = children(self.proc.pid)  # what the driver started: the application
            wait_for(
                "our page to load",
                lambda: self.js("return location.href.startsWith('ovix://localhost/') && document.readyState === 'complete'"),
                timeout=20,
            )
        except BaseException:
            self.quit()  # nobody else holds this run yet
            raise

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def text(self, css):
        els = self.driver.find_elements(By.CSS_SELECTOR, css)
        return els[0].text.strip() if els else None

    def texts(self, css):
        return [e.text.strip() for e in self.driver.find_elements(By.CSS_SELECTOR, css)]

    def button(self, label, css="button"):
        for b in self.driver.find_elements(By.CSS_SELECTOR, css):
            if b.text.strip() == label and b.is_displayed():
                return b
        return None

    def click(self, label, css="button", timeout=15):
        b = wait_for(f"an enabled button {label!r}", lambda: (lambda b: b if b and b.is_enabled() else None)(self.button(label, css)), timeout)
        b.click()

    def type_into(self, css, value):
        el = self.driver.find_element(By.CSS_SELECTOR, css)
        el.clear()
        el.send_keys(value)

    def nav(self, label):
        # The items for announcements and updates may carry a count or a dot after their label.
        wait_for(f"the navigation item {label!r}", lambda: next(
            (b for b in self.driver.find_elements(By.CSS_SELECTOR, "button.nav__item") if b.text.startswith(label)),
            None)).click()
        wait_for(f"the {label} page", lambda: self.js(
            "return [...document.querySelectorAll('button.nav__item')].some(b => b.getAttribute('aria-current') === 'page' && b.textContent.startsWith(arguments[0]))", label))

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        # Let transitions settle so the picture shows the finished screen.
        time.sleep(0.4)
        # Asked on a connection of its own: through the driver's pooled connection the answer
        # sometimes never arrives.
        # Under Xvfb the driver's screenshot waits for a new frame, which an idle page never
        # draws: keep a practically invisible pixel moving for a moment. Screenshots are
        # artefacts, not checks, so a missing one is only noted.
        self.js(KEEP_DRAWING)
        url = f"{self.url}/session/{self.driver.session_id}/screenshot"
        try:
            with urllib.request.urlopen(url, timeout=10) as r:
                png = base64.b64decode(json.loads(r.read())["value"])
            (ARTIFACTS / f"{name}.png").write_bytes(png)
        except (OSError, ValueError, KeyError) as e:
            print(f"e2e: note: no screenshot {name} ({e})", flush=True)

    def x_screenshot(self, name):
        """A picture of the real window as the X server shows it, header bar included: the
        driver's own screenshot can stall once the application is signed in. An artefact: without
        xwd (x11-apps) it is only noted."""
        if not shutil.which("xwd"):
            print(f"e2e: note: no X screenshot {name} (xwd is missing)", flush=True)
            return
        # Transitions and the scale's animation settle first.
        time.sleep(0.6)
        dump = subprocess.run(["xwd", "-root", "-silent", "-display", os.environ["DISPLAY"]],
                              capture_output=True, check=True).stdout
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / f"{name}.png").write_bytes(xwd_to_png(dump))

    def quit(self):
        try:
            if self.driver:
                self.driver.quit()
        except Exception:  # the application may have ended itself (an update restarts it)
            pass
        finally:
            # The application ends with its last window: one the driver does not know of (the
            # booking site's) keeps it running, and a second instance would only hand over to it.
            for pid in self.browser:
                for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 5)):
                    if ended(pid, wait):
                        break
                    try:
                        os.kill(pid, sig)
                    except ProcessLookupError:
                        break
            end_process(self.proc)


HANDLER_SCRIPT = r"""#!/bin/sh
# The desktop's default handler for this run: notes each argument it was handed.
for a in "$@"; do printf '%s\n' "$a"; done >> "$(dirname "$0")/opened.log"
"""
HANDLED_TYPES = ["inode/directory", "application/x-apple-diskimage", "application/octet-stream",
                 "x-scheme-handler/http", "x-scheme-handler/https"]


def install_recording_desktop(work, env):
    """Makes a handler of the run's own the desktop's default for folders, disk images and web links
    (a desktop file in the run's XDG data folder, found through XDG_CONFIG_HOME and XDG_DATA_HOME), so
    that what the application opens is only noted and nothing leaves 127.0.0.1. Answers the file it
    notes into."""
    folder = work / "desktop"
    folder.mkdir(exist_ok=True)
    handler = folder / "handler"
    handler.write_text(HANDLER_SCRIPT)
    handler.chmod(0o755)
    apps = Path(env["XDG_DATA_HOME"]) / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "ovix-e2e-handler.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=e2e handler\nNoDisplay=true\n"
        f"Exec={handler} %U\nMimeType={';'.join(HANDLED_TYPES)};\n")
    (Path(env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{t}=ovix-e2e-handler.desktop\n" for t in HANDLED_TYPES))
    return folder / "opened.log"


def build_setting(build, name, default=None):
    """A setting of the build from its CMake cache."""
    cache = build / "CMakeCache.txt"
    for line in cache.read_text().splitlines() if cache.exists() else []:
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return default


class Run:
    def __init__(self, build, demo_args=()):
        self.build = build
        self.work = Path(tempfile.mkdtemp(prefix="ovix-e2e-"))
        self.demo = DemoService(build, self.work, demo_args)
        self.exe = build / "ovix-optimizer"
        check(self.exe.exists(), f"{self.exe} is missing")
        home = self.work / "home"
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_CONFIG", "XDG_CACHE", "XDG_RUNTIME", "OVIX_"))}
        for d in ("home", "config", "cache", "run"):
            (self.work / d).mkdir()
        os.chmod(self.work / "run", 0o700)
        env.update(
            HOME=str(home),
            XDG_CONFIG_HOME=str(self.work / "config"),
            XDG_CACHE_HOME=str(self.work / "cache"),
            XDG_RUNTIME_DIR=str(self.work / "run"),
            OVIX_API_BASE=self.demo.info["api"],
            OVIX_BOOKING_SITE=self.demo.info["booking"],
            SSL_CERT_FILE=self.demo.info["ca"],
            WEBKIT_DISABLE_DMABUF_RENDERER="1",
            NO_PROXY="127.0.0.1,localhost",
        )
        # The Secret Service keeps its keyring under XDG_DATA_HOME (set by with-keyring); the
        # application's own data goes there too, so give it a folder of this run when unset.
        env.setdefault("XDG_DATA_HOME", str(self.work / "data"))
        if build_setting(build, "OVIX_SANITIZE") == "ON":
            # The engine's own allocations are not ours to report; the application exits with _Exit.
            env.update(ASAN_OPTIONS="detect_leaks=0", UBSAN_OPTIONS="print_stacktrace=1")
        self.env = env
        self.opened_log = install_recording_desktop(self.work, env)
        self.app = None

    def opened(self):
        """Everything the application handed to the desktop's default handler, in order."""
        return self.opened_log.read_text().splitlines() if self.opened_log.exists() else []

    def start_app(self, exe=None, **extra_env):
        """Starts the application (the built one unless `exe`), with `extra_env` on top of the run's.
        A running one is stopped first: only one instance may run."""
        self.stop_app()
        # The booking site is served with the run's own certificate, which the site window's web
        # view accepts only when told (test builds).
        args = [f"--automation-site-certificate={self.demo.info['cert']}"]
        self.app = App(exe or self.exe, {**self.env, **extra_env}, args)
        return self.app

    def stop_app(self):
        if self.app:
            self.app.quit()
            self.app = None

    def close(self):
        self.stop_app()
        self.demo.stop()
        shutil.rmtree(self.work, ignore_errors=True)


# What has the keyboard focus: "nothing" for the body, else the element's tag with its id or text.
FOCUS_NOW_JS = """const a = document.activeElement;
if (!a || a === document.body) return "nothing";
return a.tagName.toLowerCase() + (a.id ? "#" + a.id : " " + a.textContent.trim().slice(0, 24));"""

# The text of what the focused field is described by, when it is marked invalid.
FIELD_ERROR_JS = """const a = document.activeElement;
if (!a || a.getAttribute("aria-invalid") !== "true") return null;
return (a.getAttribute("aria-describedby") || "").split(" ").filter(Boolean)
  .map(id => document.getElementById(id)?.textContent ?? "").join(" ");"""

# WebKit on macOS does not focus a button that is clicked; here a button's mousedown keeps the focus
# where it was, until CLICKS_MOVE_FOCUS_JS runs.
CLICKS_KEEP_FOCUS_JS = """window.__keepFocus = e => { if (e.target.closest("button")) e.preventDefault(); };
document.addEventListener("mousedown", window.__keepFocus, true);"""
CLICKS_MOVE_FOCUS_JS = 'document.removeEventListener("mousedown", window.__keepFocus, true);'


def focus_now(app):
    return app.js(FOCUS_NOW_JS)


def wait_for_focus(app, what, expected, timeout=3.0):
    """Waits until the focus is on `expected` (as focus_now names it); fails naming where it is."""
    try:
        wait_for(what, lambda: focus_now(app) == expected, timeout=timeout)
    except Failure:
        raise Failure(f"{what}: the focus is on {focus_now(app)}, not {expected}") from None


def field_error(app):
    return app.js(FIELD_ERROR_JS)


def press(app, el, way):
    """Presses `el` by a click that leaves the focus where it was (nowhere), or by Enter on it."""
    if way == "click":
        app.js("document.activeElement?.blur()")
        el.click()
    else:
        app.js("arguments[0].focus()", el)
        app.driver.switch_to.active_element.send_keys(Keys.ENTER)


def close_by(app, how, way):
    """Closes the dialog on top by Escape, by a click on its scrim, or by its button `how`."""
    if how == "Escape":
        app.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    elif how == "scrim":
        pointer = ActionBuilder(app.driver)
        pointer.pointer_action.move_to_location(4, 4).click()
        pointer.perform()
    elif way == "click":
        app.click(how, ".modal button")
    else:
        press(app, wait_for(f"the button {how!r}", lambda: app.button(how, ".modal button")), way)


# ---- Scenarios (in order; each builds on the one before) ----


def first_screen(run):
    app = run.start_app()
    wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录")
    check(app.text("label[for=login-account]") == "邮箱", "the account field is labelled 邮箱")
    check(app.text("label[for=login-phone]") == "手机号", "the phone field is labelled 手机号")
    submit = app.button("登录", "form button[type=submit]")
    check(submit is not None and not submit.is_enabled(), "the sign-in button waits for both fields")
    check(app.js("return document.documentElement.lang") == "zh-CN", "the page language is zh-CN")
    check(app.js("return typeof window.__OVIX_SHELL__ === 'object' && Object.isFrozen(window.__OVIX_SHELL__)"),
          "the shell client is there and frozen")
    # Signed out: nothing that needs a session is asked of the service.
    check(not [r for r in run.demo.requests() if r["auth"] != "none"], "no request with a token before sign-in")
    app.screenshot("01-sign-in")


def submit_sign_in(app, phone=PHONE):
    """Fills the sign-in form with the demo account and sends it."""
    app.type_into("#login-account", ACCOUNT)
    app.type_into("#login-phone", phone)
    app.click("登录", "form button[type=submit]")


def sign_in_unreachable(run):
    # Nothing listens at this address: the user reads the connection text, and nothing is stored.
    app = run.start_app(OVIX_API_BASE=f"https://127.0.0.1:{free_port()}")
    wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录")
    submit_sign_in(app)
    err = wait_for("the sign-in error", lambda: app.text(".form-error"))
    check(err == UNREACHABLE_TEXT, f"the connection failure's text, got {err!r}")
    app = run.start_app()
    wait_for("the sign-in screen again", lambda: app.text("h1.login__title") == "登录")


def sign_in_refused(run):
    app = run.app
    mark = run.demo.mark()
    submit_sign_in(app, WRONG_PHONE)
    err = wait_for("the sign-in error", lambda: app.text(".form-error"))
    check(err == WRONG_ACCOUNT_TEXT, f"the service's refusal is shown verbatim, got {err!r}")
    check(app.text("h1.login__title") == "登录", "still on the sign-in screen")
    logins = run.demo.since(mark, path="/api/auth/login")
    check(len(logins) == 1, f"one login request, got {len(logins)}")
    body = json.loads(logins[0]["body"])
    check(sorted(body) == ["account", "deviceId", "phone"], f"login body keys, got {sorted(body)}")
    check(body["account"] == ACCOUNT and body["phone"] == WRONG_PHONE, "login body carries what was typed")
    check(body["deviceId"] == logins[0]["device"] and len(body["deviceId"]) in (32, 36),
          "the device identifier is in the body and the x-ovix-device header")
    # The focus stays in the form, on its first field, which the refusal describes; again after a
    # refusal sent by Enter in the phone field.
    wait_for_focus(app, "after the refusal", "input#login-account")
    check(field_error(app) == WRONG_ACCOUNT_TEXT, f"the first field is described by the refusal, got {field_error(app)!r}")
    app.driver.find_element(By.CSS_SELECTOR, "#login-phone").send_keys(Keys.ENTER)
    wait_for("the second refusal", lambda: len(run.demo.since(mark, path="/api/auth/login")) == 2)
    wait_for_focus(app, "after the refusal sent by Enter", "input#login-account", timeout=10)
    app.screenshot("02-sign-in-refused")


def sign_in(run):
    app = run.app
    mark = run.demo.mark()
    app.type_into("#login-phone", PHONE)
    app.click("登录", "form button[type=submit]")
    wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=20)
    check(app.text("h1.login__title") is None, "the sign-in screen is gone")
    wait_for("the signed-in account", lambda: ACCOUNT in (app.text(".account__value") or ""))
    # The remote configuration chose the demo channel.
    wait_for("the demo-channel notice", lambda: "当前优化通道为演示实现（mock）" in app.js("return document.body.innerText"))
    check(len(run.demo.since(mark, path="/api/app/config")) >= 1, "the configuration was fetched")
    cfg = run.demo.since(mark, path="/api/app/config")[0]
    check(cfg["auth"] == "valid", "the configuration request carries the issued token")
    # The booking account is connected in the background with the same e-mail and phone.
    bk = wait_for("the booking login", lambda: run.demo.since(mark, server="booking", path="/api/auth/login"))
    body = json.loads(bk[0]["body"])
    check(body == {"email": ACCOUNT, "login_type": "parent", "phone": PHONE}, f"booking login body, got {body}")
    app.screenshot("03-overview")


def backend_invoke(app, command, args=None):
    """What the backend answers the page for `command` ({"error": text} when it refuses)."""
    return app.driver.execute_async_script(
        "const done = arguments[2]; window.__OVIX_SHELL__.invoke(arguments[0], arguments[1]).then(done, e => done({error: e}));",
        command, args or {})


def banner_text(app):
    # The driver reads the cut-off banner line as empty: ask the page.
    return app.js("return document.querySelector('.annbanner__text')?.textContent ?? null")


def announcements_after_sign_in(run):
    # Right after the sign-in, with no change of the window's focus, the page shows what the service
    # has for this user.
    app = run.app
    served = backend_invoke(app, "get_announcements")
    check(isinstance(served, list) and len(served) == 3, f"the service's announcements, got {served}")
    first_unread = next(a for a in served if not a["read"])
    banner = wait_for("the announcement banner", lambda: banner_text(app), timeout=10)
    check(banner.endswith(first_unread["title"]), f"the banner names the first unread one, got {banner!r}")
    # The item carries the unread count after its label.
    next(b for b in app.driver.find_elements(By.CSS_SELECTOR, "button.nav__item") if b.text.startswith("公告")).click()
    titles = wait_for("the announcement list", lambda: app.texts(".annitem__title"))
    check(titles == [a["title"] for a in served], f"the list shows them in order, got {titles}")
    app.screenshot("03b-announcements")
    app.nav("概览")


def every_view_and_dialog_loads(run):
    # The views and dialogs past the sign-in form load from the embedded assets when first needed:
    # each must arrive under the page's policy on our scheme, the rich-text renderer among them.
    app = run.app
    failed = "return document.getElementById('ovix-boot-error')?.textContent ?? null"
    current = "return document.querySelector('button.nav__item[aria-current=page]')?.textContent ?? ''"
    for label in ("在线预约", "公告", "更新", "我的账户", "设置", "概览"):
        # The items for announcements and updates carry a count or a dot after their label.
        app.js("[...document.querySelectorAll('button.nav__item')].find(b => b.textContent.startsWith(arguments[0])).click()",
               label)
        wait_for(f"the {label} page", lambda: app.js(current).startswith(label) and app.js(
            "return document.querySelector('main h1')?.textContent ?? ''"))
        check(app.js(failed) is None, f"{label}: the page shows no fatal error, got {app.js(failed)!r}")
    app.js("document.querySelector('.annbanner').click()")
    body = wait_for("the announcement's rich text", lambda: app.text(".modal .prose"))
    check(body, "the announcement dialog shows its body")
    close = "document.querySelector('.modal .modal__actions .btn--primary, .modal .modal__actions .btn').click()"
    app.js(close)
    wait_for("the dialog to close", lambda: app.text(".modal .prose") is None)
    app.js("document.querySelector('.version-chip').click()")
    wait_for("the about dialog", lambda: app.text(".about__body"))
    app.js(close)
    wait_for("the about dialog to close", lambda: app.text(".about__body") is None)
    check(app.js(failed) is None, f"the page shows no fatal error, got {app.js(failed)!r}")


def points_and_check_in(run):
    app = run.app
    wait_for("the points", lambda: app.text(".checkin__value") == "860")
    meta = app.text(".checkin__meta") or ""
    check("已连续 3 天" in meta and "累计 27 次" in meta, f"streak and count shown, got {meta!r}")
    mark = run.demo.mark()
    app.click("签到", "button.checkin__btn")
    wait_for("the awarded points", lambda: app.text(".checkin__value") == "870")
    wait_for("the button to say checked in", lambda: app.button("今日已签到", "button.checkin__btn"))
    check(not app.button("今日已签到", "button.checkin__btn").is_enabled(), "a second check-in is not offered")
    meta = app.text(".checkin__meta") or ""
    check("今天已签到，获得 10 分" in meta and "已连续 4 天" in meta, f"the service's new summary is shown, got {meta!r}")
    calls = run.demo.since(mark, path="/api/app/checkin")
    check(len(calls) == 1 and calls[0]["method"] == "POST" and calls[0]["body"] == "{}" and calls[0]["auth"] == "valid",
          f"one POST /api/app/checkin with {{}} and the token, got {calls}")
    app.screenshot("04-checked-in")


def backend_status(app):
    """The optimizer status as the backend answers it to the page."""
    return backend_invoke(app, "get_status")


def probe_start_stop(run):
    app = run.app
    badge = lambda: app.text(".hero__body .badge")
    wait_for("an idle optimizer", lambda: badge() == "未优化")
    app.click("重新检测", "button.link-btn")
    # The title reads the same before any probe: ask the backend for the sample behind it.
    done = wait_for("the probe's sample",
                    lambda: (lambda st: st if st.get("state") == "idle" and st.get("sample") else None)(backend_status(app)),
                    timeout=20)
    check(isinstance(done["sample"].get("latencyMs"), (int, float)), f"the demo targets on 127.0.0.1 answered, got {done}")
    wait_for("the probe result", lambda: app.text("h1.hero__title") == "网络状况良好")
    mark = run.demo.mark()
    app.click("启动优化")
    wait_for("the active state", lambda: badge() == "已优化", timeout=20)
    check(app.text("h1.hero__title") == "优化进行中", "the title says optimizing")
    opened = wait_for("the session report 'open'", lambda: [
        r for r in run.demo.since(mark, path="/api/app/report") if '"open"' in r["body"]])
    check(opened[0]["auth"] == "valid", "the session report carries the token")
    app.screenshot("05-optimizing")
    # The stop is offered once the short cooldown after the start has run out.
    app.click("停止优化", timeout=20)
    wait_for("the idle state again", lambda: badge() == "未优化", timeout=20)
    check(app.button("启动优化") is not None or app.button("启动优化（10s）") is not None or
          any(t.startswith("启动优化") for t in app.texts(".hero__actions button")), "start is offered again")


CTL_SCRIPT = r"""#!/bin/sh
# Stand-in control program: logs each run's arguments, answers as ctl.mode says.
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/ctl.log"
case "$1" in
  activate) echo '{"ok":true}' ;;
  start)
    if [ "$(cat "$dir/ctl.mode")" = refuse ]; then
      echo "{\"ok\":false,\"error\":\"网关拒绝了令牌 $5\"}"
    else
      echo 'starting'
      echo '{"ok":true}'
    fi ;;
  status) echo '{"ok":true,"connected":true,"configured":true,"enabled":true}' ;;
  stop) echo '{"ok":true}' ;;
  *) echo '{"ok":false,"error":"unknown command"}' ;;
esac
"""
NETEXT = "halvo-netext-v1"
GATEWAY = "https://gw.demo.ovix.example/v1"
REAL_ACTIVE = "优化已启动（仅对教育版访问指定服务生效，不修改系统代理）"


def real_channel_with_control_program(run):
    ctl_dir = run.work / "ctl"
    ctl_dir.mkdir()
    ctl = ctl_dir / "ovixctl"
    ctl.write_text(CTL_SCRIPT)
    ctl.chmod(0o755)
    (ctl_dir / "ctl.mode").write_text("refuse")
    log = ctl_dir / "ctl.log"
    runs = lambda: log.read_text().splitlines() if log.exists() else []
    app = run.start_app(OVIX_OPTIMIZER=NETEXT, OVIX_OVIXCTL=str(ctl))
    badge = lambda: app.text(".hero__body .badge")
    wait_for("an idle optimizer", lambda: badge() == "未优化", timeout=20)
    check(backend_status(app).get("adapterId") == NETEXT, "the pinned channel is the network extension")
    check("当前优化通道为演示实现" not in app.js("return document.body.innerText"), "no demo-channel notice")

    # A refusal that echoes the token: the user reads the reason with the token masked.
    app.click("启动优化")
    wait_for("the failed start", lambda: app.text("h1.hero__title") == "优化未能启动", timeout=20)
    check(badge() == "异常", f"the error badge, got {badge()!r}")
    check(app.text(".hero__desc") == "优化扩展启动失败：网关拒绝了令牌 ******", f"the masked reason, got {app.text('.hero__desc')!r}")
    lines = runs()
    check(len(lines) == 2 and lines[0] == "activate", f"activate, then start, got {lines}")
    start = lines[1].split(" ")
    check(start[:4] == ["start", "--gateway", GATEWAY, "--token"] and len(start) == 5,
          f"start with the configured gateway and the token, got {start[:4]}")
    token = start[4]
    check(token.startswith("demo-"), "the service's token reached the control program")
    check(token not in app.js("return document.documentElement.outerHTML"), "the token is nowhere in the page")

    # Accepted: the link is up, the stop runs the program's stop.
    (ctl_dir / "ctl.mode").write_text("accept")
    log.unlink()
    app.click("启动优化")
    wait_for("the active state", lambda: badge() == "已优化", timeout=20)
    st = backend_status(app)
    check(st.get("message") == REAL_ACTIVE, f"the real link's message, got {st.get('message')!r}")
    check([l.split(" ")[0] for l in runs()] == ["activate", "start", "status"], f"activate, start, status; got {runs()}")
    app.screenshot("05b-real-channel")
    app.click("停止优化", timeout=20)
    wait_for("the idle state again", lambda: badge() == "未优化", timeout=20)
    check(runs()[-1] == "stop", f"the stop ran the program's stop, got {runs()}")
    run.start_app()



# A control program whose "start" stops answering while hang.mode exists: the run waits on a
# grandchild (so its whole process group must be killed) and records both process ids.
HANGING_CTL_SCRIPT = r"""#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$1" >> "$dir/ctl.log"
case "$1" in
  start)
    if [ -f "$dir/hang.mode" ]; then
      sleep 600 &
      printf '%s %s\n' $$ $! > "$dir/start.pids"
      wait
    fi
    echo '{"ok":true}' ;;
  status) echo '{"ok":true,"connected":true}' ;;
  *) echo '{"ok":true}' ;;
esac
"""
RECORD_PUSHES = """
const done = arguments[0];
if (window.__e2ePushes) { window.__e2ePushes = []; done(true); return; }
window.__e2ePushes = [];
window.__OVIX_SHELL__.listen('push-status', e => window.__e2ePushes.push(e.payload.state)).then(() => done(true), done);
"""


def invoke_later(app, cmd):
    """Sends an application command as the page would, without waiting for its answer."""
    app.js("window.__OVIX_SHELL__.invoke(arguments[0], {}).catch(() => {});", cmd)


def start_hanging_in_control_program_three_times(run):
    """A start whose control program never answers: killed at the time limit with the page quiet
    meanwhile, and ended at once by a stop, a remote stop or a sign-out; three rounds in one
    application, which must stay alive."""
    limit_s = int(build_setting(run.build, "OVIX_CTL_TIME_LIMIT_MS", "30000")) // 1000
    ctl_dir = run.work / "ctl-hang"
    ctl_dir.mkdir()
    ctl = ctl_dir / "ovixctl"
    ctl.write_text(HANGING_CTL_SCRIPT)
    ctl.chmod(0o755)
    hang, pids = ctl_dir / "hang.mode", ctl_dir / "start.pids"
    intent = Path(run.env["XDG_DATA_HOME"]) / "com.halvo.ovixclient" / "optimize-intent.json"
    mark = run.demo.mark()
    app = run.start_app(OVIX_OPTIMIZER=NETEXT, OVIX_OVIXCTL=str(ctl))
    # A stop that waits for the start would outlast the driver's usual script time-out.
    app.driver.set_script_timeout(limit_s * 3)
    check(len(app.browser) == 1, f"the application's process is found, got {app.browser}")
    pid = app.browser[0]
    running = lambda: alive(pid)
    badge = lambda: app.text(".hero__body .badge")
    wait_for("an idle optimizer", lambda: badge() == "未优化", timeout=20)
    wait_for("the live stream", lambda: run.demo.since(mark, path="/api/app/live"), timeout=15)

    def hanging_run(what):
        """Waits for the hanging start's run; answers its shell and the shell's child."""
        wait_for(f"{what}: the hanging run", pids.exists, timeout=10)
        return [int(p) for p in wait_for(f"{what}: both process ids", lambda: pids.read_text().split())]

    def killed(what, run_pids):
        # The run is reaped before the start answers; its child ends a moment after the group's kill.
        check(not alive(run_pids[0]), f"{what}: the run was killed and reaped")
        wait_for(f"{what}: the run's child to be killed", lambda: not alive(run_pids[1]), timeout=5)

    def check_ended(what, run_pids):
        killed(what, run_pids)
        wait_for(f"{what}: idle", lambda: badge() == "未优化", timeout=10)
        time.sleep(0.5)  # a late push would land now
        pushes = app.js("return window.__e2ePushes")
        check(pushes and pushes[-1] == "idle", f"{what}: 'idle' is the last push, got {pushes}")
        check(backend_status(app).get("state") == "idle", f"{what}: the backend is idle")
        check('"wantOptimize":false' in intent.read_text(), f"{what}: the intent is false")

    for round_, stop_by in enumerate(["command", "remote", "sign-out"], start=1):
        what = f"round {round_}"
        check(running(), f"{what}: the application is alive")
        app.driver.execute_async_script(RECORD_PUSHES)

        # Killed at the time limit, with the page quiet meanwhile.
        hang.touch()
        pids.unlink(missing_ok=True)
        invoke_later(app, "start_optimize")
        run_pids = hanging_run(f"{what}, time limit")
        timed_out = f"优化扩展启动失败：ovixctl 在 {limit_s} 秒内没有响应，已被终止"
        wait_for(f"{what}: the time limit's failure", lambda: app.text(".hero__desc") == timed_out,
                 timeout=limit_s + 30)
        killed(f"{what}, time limit", run_pids)

        # Started from the page: nothing can stop or sign out while it hangs; what still comes ends it.
        pids.unlink()
        app.click("启动优化", timeout=20)
        run_pids = hanging_run(f"{what}, stop")
        check(backend_status(app).get("state") == "starting", f"{what}: the backend is starting")
        toggles = [b for b in app.driver.find_elements(By.CSS_SELECTOR, "button")
                   if b.text.strip().startswith(("启动优化", "停止优化")) and b.is_displayed()]
        check(toggles and not any(b.is_enabled() for b in toggles), f"{what}: start and stop are disabled")
        signouts = [b for b in app.driver.find_elements(By.CSS_SELECTOR, "button")
                    if b.text.strip() == "退出登录" and b.is_displayed()]
        check(signouts and not any(b.is_enabled() for b in signouts), f"{what}: sign-out is disabled")
        t0 = time.monotonic()
        if stop_by == "command":
            check(invoke(app, "stop_optimize").get("data", {}).get("state") == "idle", f"{what}: the stop answers idle")
        elif stop_by == "remote":
            acked = run.demo.mark()
            demo_post(run, "/demo/push", {"commands": [{"id": 7100 + round_, "kind": "stop_optimize"}]})
            wait_for(f"{what}: the remote stop's acknowledgement",
                     lambda: run.demo.since(acked, path="/api/app/commands/result"), timeout=limit_s)
        else:
            check("data" in invoke(app, "logout"), f"{what}: the sign-out answers")
        took = time.monotonic() - t0
        check(took < limit_s / 2, f"{what}: the {stop_by} ended the start at once, took {took:.1f}s")
        check_ended(f"{what}, {stop_by}", run_pids)
        if stop_by == "sign-out":
            # The page learns of a sign-out it did not ask for when it loads again.
            app.driver.refresh()
            wait_for(f"{what}: the sign-in screen", lambda: app.text("h1.login__title") == "登录", timeout=20)
            submit_sign_in(app)
            wait_for(f"{what}: the overview again", lambda: badge() == "未优化", timeout=20)

        # Answering again, a start works.
        hang.unlink()
        invoke_later(app, "start_optimize")
        wait_for(f"{what}: the active state", lambda: app.text("h1.hero__title") == "优化进行中", timeout=20)
        check(invoke(app, "stop_optimize").get("data", {}).get("state") == "idle", f"{what}: stopped again")
    # The fault struck within seconds of such a round.
    time.sleep(12)
    check(running(), "the application is still alive")
    check(backend_status(app).get("state") == "idle", "the backend answers")
    run.start_app()

def booking_connect_book_pay(run):
    app = run.app
    mark = run.demo.mark()
    app.nav("在线预约")
    wait_for("the week's slots", lambda: app.texts(".booking__tier"), timeout=20)
    wait_for("the balance", lambda: any("88.5" in t for t in app.texts(".booking__statusRight, .booking__mono")))
    check(not app.driver.find_elements(By.CSS_SELECTOR, ".booking__connect"), "no connect card once connected")
    week = wait_for("the week requests", lambda: [r for r in run.demo.since(mark, server="booking") if r["path"] == "/api/wallet"])
    check(all(r["auth"] == "valid" for r in week), "the wallet is asked with the booking token")
    slots = run.demo.since(mark, server="booking", path="/api/bookings/slots")
    check(slots and slots[0]["target"].startswith("/api/bookings/slots?week_start="), "the slots of the active week")
    app.screenshot("06-booking")
    # A free lesson: Monday's slot, booked for a child.
    app.click("周一", ".booking__day .booking__dayName")
    mark = run.demo.mark()
    app.click("预约", "button.booking__bookBtn")
    wait_for("the booking dialog", lambda: app.text("#book-title"))
    app.type_into("#book-child-name", "小屿")
    app.type_into("#book-child-account", "xiaoyu01")
    app.type_into("#book-contact-phone", PHONE)
    app.driver.find_element(By.CSS_SELECTOR, ".booking__promise input[type=checkbox]").click()
    app.click("确认预约", ".modal button")
    wait_for("the booked notice", lambda: "预约完成" in (app.text(".booking__toast") or ""), timeout=15)
    booked = run.demo.since(mark, server="booking", path="/api/bookings/book")
    check(len(booked) == 1 and booked[0]["auth"] == "valid", f"one booking with the booking token, got {booked}")
    body = json.loads(booked[0]["body"])
    check(body.get("slot_id") == 201 and body.get("promise_accepted") is True and body.get("child_name") == "小屿",
          f"the booking names the slot, the child and the promise, got {body}")
    wait_for("the slot marked as mine", lambda: app.driver.find_elements(By.CSS_SELECTOR, ".booking__badge"), timeout=15)
    app.screenshot("06b-booked")
    # A paid lesson, paid from the stored-value balance: Friday's slot.
    app.click("周五", ".booking__day .booking__dayName")
    mark = run.demo.mark()
    app.click("预约", "button.booking__bookBtn")
    wait_for("the booking dialog", lambda: app.text("#book-title"))
    # The form remembers the last booking's child and phone.
    check(app.driver.find_element(By.CSS_SELECTOR, "#book-child-name").get_attribute("value") == "小屿",
          "the child's name is filled in from the last booking")
    app.click("使用余额支付", ".booking__methodTitle")
    promise = app.driver.find_element(By.CSS_SELECTOR, ".booking__promise input[type=checkbox]")
    if not promise.is_selected():
        promise.click()
    pay = wait_for("the pay-from-balance button", lambda: [
        b for b in app.driver.find_elements(By.CSS_SELECTOR, ".modal button")
        if b.text.strip().startswith("余额支付") and b.is_enabled()])
    pay[0].click()
    wait_for("the paid notice", lambda: app.text(".booking__toast") == "预约完成，已从储值卡扣除 ¥59.00，余额 ¥29.50",
             timeout=15)
    paid = run.demo.since(mark, server="booking", path="/api/bookings/payment/wallet-pay")
    check(len(paid) == 1 and json.loads(paid[0]["body"]).get("slot_id") == 203,
          f"one wallet payment for Friday's slot, got {paid}")
    check(not run.demo.since(mark, server="booking", path="/api/bookings/payment/create"), "no gateway order")
    app.nav("概览")


def booking_site_window(run):
    app = run.app
    app.nav("在线预约")
    mark = run.demo.mark()
    app.click("去预约 →", "button.link-btn")
    # The driver sees the main window only; the site's page reports from inside its own window.
    reports = wait_for("the site page's report", lambda: run.demo.since(mark, server="booking", path="/demo/site-report"),
                       timeout=20)
    check(run.demo.since(mark, server="booking", path="/quick"), "the window opened the booking site's page")
    check(reports[0]["auth"] == "valid", "the site was handed the booking token")
    got = json.loads(reports[0]["body"])
    check(got["hasToken"] is True and got["page"] == "/quick", f"the report, got {got}")
    check(got["shell"] == "undefined" and got["ovix"] == "undefined", f"no shell client on the site, got {got}")
    check(got["channel"] is False and got["posted"] == "refused", f"no message channel into the application, got {got}")
    check(got["scheme"] == "refused", f"our page scheme is out of the site's reach, got {got}")
    check(len(app.driver.window_handles) == 1, "only the main window is under automation")
    # The site's attempt to sign out reached nothing.
    app.nav("概览")
    wait_for("still signed in", lambda: ACCOUNT in (app.text(".account__value") or ""))


PAID_TEXT = "支付成功，预约完成。请准备好腾讯会议，上课前老师会发送信息到您的微信。"


def booking_page(run):
    """The booking page's week, after the page has read it afresh."""
    app = run.app
    app.nav("在线预约")
    wait_for("the week's slots", lambda: app.texts(".booking__tier"), timeout=20)
    return app


def fetch(run, url, data=None):
    """What a browser gets for `url` (a form POST when `data` is given): status and page."""
    ctx = ssl.create_default_context(cafile=run.demo.info["ca"])
    req = urllib.request.Request(url, data=data, method="POST" if data is not None else "GET")
    try:
        with urllib.request.urlopen(req, context=ctx, timeout=10) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def booking_balance_after_wallet_payment(run):
    app = booking_page(run)
    # The card paid ¥59 of its ¥88.50 in the scenario before.
    wait_for("the balance left on the card", lambda: app.text(".booking__statusRight") == "储值卡余额 ¥29.50")
    status = app.texts(".booking__statusText")[0]
    check(status.endswith("本周已约 2 / 3 次"), f"both bookings count against the week, got {status!r}")


def booking_pay_by_alipay(run):
    app = booking_page(run)
    app.click("周四", ".booking__day .booking__dayName")
    app.click("预约", "button.booking__bookBtn")
    wait_for("the booking dialog", lambda: app.text("#book-title") == "预约 · 引导开口场")
    # ¥29.50 left does not cover ¥30: the card is offered but cannot be chosen.
    wallet = [m for m in app.driver.find_elements(By.CSS_SELECTOR, ".booking__method")
              if m.find_element(By.CSS_SELECTOR, ".booking__methodTitle").text == "使用余额支付"][0]
    check(wallet.find_element(By.CSS_SELECTOR, "input").get_attribute("disabled") is not None and
          wallet.text.endswith("，不足本次费用"), f"the card cannot pay ¥30, got {wallet.text!r}")
    app.driver.find_element(By.CSS_SELECTOR, ".booking__promise input[type=checkbox]").click()

    # WeChat Pay first, withdrawn before paying.
    mark, seen = run.demo.mark(), len(run.opened())
    app.click("微信", ".booking__methodTitle")
    app.click("去支付 ¥30", ".modal button")
    wait_for("the paying state", lambda: app.text(".booking__paying .booking__h3") == "请在浏览器中完成支付")
    wx_url = wait_for("the scan page in the browser", lambda: run.opened()[seen:])[0]
    created = run.demo.since(mark, server="booking", path="/api/bookings/payment/create")
    check(len(created) == 1 and json.loads(created[0]["body"]).get("pay_type") == "wxpay" and
          json.loads(created[0]["body"]).get("slot_id") == 206, f"one WeChat Pay order for Thursday, got {created}")
    wx_order = wx_url.rsplit("/", 1)[-1]
    app.click("取消订单", ".modal button")
    wait_for("the form again", lambda: app.button("去支付 ¥30", ".modal button"))
    withdrawn = run.demo.since(mark, server="booking", path="/api/bookings/payment/cancel-order")
    check(len(withdrawn) == 1 and json.loads(withdrawn[0]["body"]) == {"out_trade_no": wx_order},
          f"the order is withdrawn, got {withdrawn}")
    status, page = fetch(run, wx_url)
    check("已取消" in page and "<form" not in page, f"the withdrawn order's page offers no payment, got {status}")

    # Alipay, paid on the demo's pay page while the application waits.
    mark, seen = run.demo.mark(), len(run.opened())
    app.click("支付宝", ".booking__methodTitle")
    app.click("去支付 ¥30", ".modal button")
    wait_for("the paying state", lambda: app.text(".booking__paying .booking__h3") == "请在浏览器中完成支付")
    check((app.text(".booking__paying .booking__muted") or "").startswith("应付 ¥30。"), "the amount to pay is shown")
    pay_url = wait_for("the pay page in the browser", lambda: run.opened()[seen:])[0]
    order = pay_url.rsplit("/", 1)[-1]
    check(pay_url.startswith(run.demo.info["booking"] + "/pay/") and order != wx_order, f"a new order's page, got {pay_url}")
    status_path = "/api/bookings/payment/status/" + order
    wait_for("the application asking for the payment", lambda: run.demo.since(mark, server="booking", path=status_path),
             timeout=10)
    app.click("重新打开支付页", ".modal button")
    wait_for("the pay page opened again", lambda: run.opened()[seen:] == [pay_url, pay_url])
    status, page = fetch(run, pay_url)
    check(status == 200 and "¥30.00" in page and f'action="/pay/{order}"' in page, f"the pay page, got {status}: {page[:200]}")
    status, page = fetch(run, run.demo.info["booking"] + f"/pay/{order}", data=b"")
    check(status == 200 and "付款成功" in page, f"the pay button, got {status}")
    wait_for("the paid notice", lambda: app.text(".booking__toast") == PAID_TEXT, timeout=15)
    check(app.text("#book-title") is None, "the dialog is closed")
    wait_for("Thursday marked as booked", lambda: app.driver.find_elements(By.CSS_SELECTOR, ".booking__badge"))
    app.screenshot("06c-paid-by-alipay")


def my_bookings(app):
    """The rows of 我的预约 as (day, start, tier, sub line)."""
    rows = []
    for row in app.driver.find_elements(By.CSS_SELECTOR, ".booking__slot"):
        day = row.find_element(By.CSS_SELECTOR, ".booking__timeDay").text
        start = row.find_element(By.CSS_SELECTOR, ".booking__time").text[-5:]
        rows.append((day.split(" ")[0], start, row.find_element(By.CSS_SELECTOR, ".booking__tier").text,
                     row.find_element(By.CSS_SELECTOR, ".booking__slotSub").text))
    return rows


def booking_mine_lists_this_run(run):
    app = booking_page(run)
    app.click("我的预约", ".segmented__item")
    expected = [("周一", "19:00", "免费外教带玩", "小屿 · 免费 · 频道密码 1234"),
                ("周四", "18:30", "引导开口场", "小屿 · 实付 ¥30 · 频道密码 1234"),
                ("周五", "20:00", "全英文沉浸场", "小屿 · 实付 ¥59 · 频道密码 1234")]
    wait_for("this run's three bookings", lambda: my_bookings(app) == expected)
    app.screenshot("06d-my-bookings")
    seen = len(run.opened())
    app.click("腾讯会议", ".booking__slot button")
    wait_for("the meeting link in the browser",
             lambda: run.opened()[seen:] == ["https://meeting.tencent.com/dm/demo201"])


def booking_cancel_with_refund(run):
    app = run.app
    mark = run.demo.mark()
    # The lesson paid from the card: the refund is confirmed first, then it goes back to the card.
    friday = [r for r in app.driver.find_elements(By.CSS_SELECTOR, ".booking__slot") if "全英文沉浸场" in r.text][0]
    friday.find_element(By.CSS_SELECTOR, "button.link-btn").click()
    wait_for("the refund dialog", lambda: app.text("#refund-title") == "取消这次付费预约？")
    amounts = app.texts(".booking__refund .kv__val")
    check(amounts == ["¥59", "−¥0.35", "¥58.65"], f"paid, kept and refunded, got {amounts}")
    app.click("确认取消并退款", ".modal button")
    wait_for("the refund notice", lambda: app.text(".booking__toast") == "已取消预约，¥58.65 已退回储值卡。")
    wait_for("the Friday lesson gone", lambda: [r[0] for r in my_bookings(app)] == ["周一", "周四"])
    # The link that opened the refund dialog went with its booking.
    wait_for_focus(app, "after the refund", "h1 在线预约")
    # A free lesson is cancelled at once.
    monday = [r for r in app.driver.find_elements(By.CSS_SELECTOR, ".booking__slot") if "免费外教带玩" in r.text][0]
    monday.find_element(By.CSS_SELECTOR, "button.link-btn").click()
    wait_for("the cancel notice", lambda: app.text(".booking__toast") == "已取消预约，名额已释放。")
    wait_for("only Thursday left", lambda: [r[0] for r in my_bookings(app)] == ["周四"])
    wait_for_focus(app, "after the free lesson's cancel", "h1 在线预约")
    check(app.text("#refund-title") is None, "no refund dialog for a free lesson")
    cancels = [(r["path"].rsplit("/", 1)[-1], json.loads(r["body"])["confirm_refund"])
               for r in run.demo.since(mark, server="booking") if r["path"].startswith("/api/bookings/cancel/")]
    check(len(cancels) == 3 and cancels[0][0] == cancels[1][0] and [c[1] for c in cancels] == [False, True, False],
          f"asked, confirmed, then the free one; got {cancels}")
    app.click("本周场次", ".segmented__item")
    wait_for("the refund back on the card", lambda: app.text(".booking__statusRight") == "储值卡余额 ¥88.15")
    check(app.texts(".booking__statusText")[0].endswith("本周已约 1 / 3 次"), "one booking left this week")
    app.nav("概览")


def booking_connect_again(run):
    # The platform's login lapses: the page falls back to its connect card, and the phone typed
    # with blanks connects again.
    demo_post(run, "/demo/expire-login", {}, server="booking")
    app = run.app
    app.nav("在线预约")
    wait_for("the connect card", lambda: app.driver.find_elements(By.CSS_SELECTOR, ".booking__connect"), timeout=20)
    # A wrong phone is refused: the focus stays on the field, which the refusal describes.
    app.type_into(".booking__connect input", WRONG_PHONE)
    app.click("连接", ".booking__connect button")
    refusal = wait_for("the refusal", lambda: app.text(".booking__connect .form-error"), timeout=20)
    wait_for("the focus on the phone field after the refusal",
             lambda: app.js("return document.activeElement === document.querySelector('.booking__connect input')"))
    check(field_error(app) == refusal, f"the phone field is described by the refusal, got {field_error(app)!r}")
    mark = run.demo.mark()
    app.type_into(".booking__connect input", "138 0013 8000")
    app.click("连接", ".booking__connect button")
    wait_for("the week with the card balance", lambda: app.text(".booking__statusRight") == "储值卡余额 ¥88.15", timeout=20)
    check(not app.driver.find_elements(By.CSS_SELECTOR, ".booking__connect"), "the connect card is gone")
    logins = run.demo.since(mark, server="booking", path="/api/auth/login")
    check(len(logins) == 1 and json.loads(logins[0]["body"])["phone"] == "138 0013 8000",
          f"one login with the phone as typed, got {logins}")
    app.nav("概览")


def installer_download_resumes(run):
    app = run.app
    mark = run.demo.mark()
    app.click("下载安装包")
    app.click("开始下载", ".modal button")
    # The first transfer is cut part-way; the progress is kept and the download goes on from there.
    state = wait_for("the cut transfer to stop or finish", lambda: (
        "resume" if app.button("继续下载", ".modal button") else "done" if app.button("打开安装包", ".modal button") else None),
        timeout=30)
    if state == "resume":
        app.click("继续下载", ".modal button")
    wait_for("the finished download", lambda: app.button("打开安装包", ".modal button"), timeout=30)
    link = run.demo.since(mark, path="/api/app/installer")
    check(link and link[0]["auth"] == "valid", "the installer link is asked with the token")
    files = run.demo.since(mark, path="/files/" + INSTALLER)
    check(len(files) == 2, f"two transfers (cut, then resumed), got {len(files)}")
    check(files[0]["range"] == "", "the first transfer asks for the whole file")
    offset = int(files[1]["range"].removeprefix("bytes=").rstrip("-") or 0)
    check(0 < offset <= DROP_AFTER, f"the resume starts where the cut one stopped, got {files[1]['range']!r}")
    data_home = Path(run.env["XDG_DATA_HOME"])
    saved = list(data_home.glob("*/downloads/" + INSTALLER))
    check(len(saved) == 1, f"the installer is saved once in the data folder, got {saved}")
    check(not list(data_home.glob("*/downloads/*.part")), "no partial file is left")
    ctx = ssl.create_default_context(cafile=run.demo.info["ca"])
    req = urllib.request.Request(run.demo.info["api"] + "/files/" + INSTALLER, headers={"Range": "bytes=0-"})
    with urllib.request.urlopen(req, context=ctx, timeout=20) as r:
        reference = r.read()
    check(saved[0].read_bytes() == reference, "the saved installer is byte-identical to the served one")
    app.screenshot("07-installer")
    app.click("关闭", ".modal button")


def click_below(app, label, css="button"):
    """Clicks a button further down a page: the main area scrolls smoothly, so the driver's own
    scrolling has not arrived yet when it checks that the button is in view."""
    b = wait_for(f"a button {label!r}", lambda: app.button(label, css))
    app.js("arguments[0].scrollIntoView({block: 'center', behavior: 'instant'})", b)
    b.click()


def open_actions_reach_the_desktop(run):
    # The data folder, the installer, its folder (the run's bus has no file manager to select it in)
    # and a lesson's meeting link reach the desktop's default handler.
    seen = len(run.opened())
    opened = lambda: run.opened()[seen:]
    app = run.app
    installer = next(Path(run.env["XDG_DATA_HOME"]).glob("*/downloads/" + INSTALLER))
    app.nav("设置")
    click_below(app, "打开数据目录")
    wait_for("the data folder at the handler", lambda: str(installer.parent.parent) in opened())
    click_below(app, "下载教育版安装包")
    app.click("打开安装包", ".modal button")
    wait_for("the installer at the handler", lambda: str(installer) in opened())
    app.click("在 Finder 中显示", ".modal button")
    wait_for("the installer's folder at the handler", lambda: str(installer.parent) in opened())
    app.click("关闭", ".modal button")
    mine = backend_invoke(app, "booking_mine")
    check(isinstance(mine, list) and mine and mine[0]["meetingUrl"], f"a booked lesson with a meeting link, got {mine}")
    app.nav("在线预约")
    app.click("我的预约", "button.segmented__item")
    app.click("腾讯会议")
    wait_for("the meeting link at the handler", lambda: mine[0]["meetingUrl"] in opened())
    check(len(opened()) == 4, f"each action handed over one thing, got {opened()}")
    app.nav("概览")


INSIDE_WINDOW = """
const html = document.documentElement.getBoundingClientRect();
const r = arguments[0].getBoundingClientRect();
const page = document.scrollingElement;
return r.width > 0 && r.top >= html.top - 0.5 && r.bottom <= html.bottom + 0.5 && r.left >= html.left - 0.5 &&
  r.right <= html.right + 0.5 && page.scrollHeight <= page.clientHeight;
"""


NAV_FITS = "const n = document.querySelector('.nav'); return n.scrollHeight <= n.clientHeight + 1;"

# The day strip shows its seven days whole, without scrolling, and no text of a day comes within
# 4 px of its border.
DAYS_SHOW = """
const strip = document.querySelector('.booking__days');
const s = strip.getBoundingClientRect();
const days = [...strip.querySelectorAll('.booking__day')];
const whole = (r, box, room) => r.left >= box.left + room - 0.5 && r.right <= box.right - room + 0.5;
return days.length === 7 && strip.scrollWidth <= strip.clientWidth + 1 && days.every((d) => {
  const r = d.getBoundingClientRect();
  return whole(r, s, 0) && [...d.children].every((t) => whole(t.getBoundingClientRect(), r, 4));
});
"""


def small_window_large_scale(run):
    # At the smallest window and the largest scale every control stays in the window, reached by
    # scrolling its own box where it must, and the sidebar shows whole, as it does in the default
    # window at that scale; pictures of the window and the dialogs for a person to look at.
    app = run.app
    driver = app.driver
    app.nav("概览")
    driver.set_window_rect(width=400, height=300)  # the window stops at its minimum
    wait_for("the smallest window", lambda: app.js("return [innerWidth, innerHeight]") == [900, 600])
    body = driver.find_element(By.CSS_SELECTOR, "body")
    for _ in range(6):
        body.send_keys(Keys.CONTROL, "=")
    wait_for("the scale of 130 %", lambda: app.js("return localStorage.getItem('ovix:ui-scale')") == "1.3")
    time.sleep(0.5)
    inside = lambda el: app.js("arguments[0].scrollIntoView({block: 'nearest', behavior: 'instant'});" + INSIDE_WINDOW, el)
    # The driver places its clicks and reads its texts by the unzoomed page: under the scale the page
    # finds and clicks its buttons itself.
    find = lambda label, css="button": wait_for(f"a button {label!r}", lambda: app.js(
        "return [...document.querySelectorAll(arguments[1])].find(b => b.textContent.trim() === arguments[0]) ?? null",
        label, css))
    press = lambda label, css="button": app.js("arguments[0].click()", find(label, css))
    for el in driver.find_elements(By.CSS_SELECTOR, "button.nav__item, .sidebar__foot button"):
        check(inside(el), f"{el.get_attribute('textContent')!r} is inside the window at 130 %")
    check(app.js(NAV_FITS), "at 900 × 600 and 130 % the navigation shows all its entries")
    app.screenshot("07b-small-130-overview")

    app.js("document.querySelector('.version-chip').click()")
    about = wait_for("the about dialog", lambda: driver.find_elements(By.CSS_SELECTOR, ".about__body"))[0]
    share = app.js("return arguments[0].getBoundingClientRect().height / document.documentElement.getBoundingClientRect().height", about)
    check(share <= 0.465, f"the about body takes at most 46 % of the window, took {share:.2f}")
    app.screenshot("07c-small-130-about")
    check(inside(find("关闭", ".modal button")), "the about dialog's button is inside the window")
    press("关闭", ".modal button")

    press("下载安装包")
    find("关闭", ".modal button")
    app.screenshot("07d-small-130-installer")
    check(inside(find("打开安装包", ".modal button")), "the installer's primary button is inside the window")
    press("关闭", ".modal button")

    press("在线预约", "button.nav__item")
    saturday = wait_for("the week's days", lambda: app.js(
        "return [...document.querySelectorAll('.booking__day')].find(d => d.textContent.includes('周六')) ?? null"))
    check(app.js(DAYS_SHOW), "at 900 × 600 and 130 % the day strip shows all seven days with room around their texts")
    app.js("arguments[0].click()", saturday)
    press("预约", "button.booking__bookBtn")
    find("取消", ".modal button")
    time.sleep(0.4)
    app.screenshot("07e-small-130-booking")
    check(app.js("return document.activeElement.id") == "book-child-name", "the booking form starts on its first field")
    check(inside(find("确认预约", ".modal button")), "the booking form's submit button is inside the window")
    press("取消", ".modal button")
    wait_for("the booking form to close", lambda: not driver.find_elements(By.CSS_SELECTOR, ".modal"))
    check(app.js("return document.activeElement !== document.body"), "the focus stays on the page after the form closed")

    # The default window at 130 %: the whole sidebar shows, nothing in it scrolled.
    press("概览", "button.nav__item")
    driver.set_window_rect(width=1100, height=720)
    wait_for("the default window", lambda: app.js("return innerWidth") == 1100)
    time.sleep(0.5)
    check(app.js(NAV_FITS), "at 1100 × 720 and 130 % the navigation shows all its entries")
    for el in driver.find_elements(By.CSS_SELECTOR, "button.nav__item, .sidebar__foot button"):
        check(app.js(INSIDE_WINDOW, el), f"{el.get_attribute('textContent')!r} shows in the default window at 130 %")

    body.send_keys(Keys.CONTROL, "0")
    wait_for("the scale of 100 %", lambda: app.js("return localStorage.getItem('ovix:ui-scale')") is None)
    time.sleep(0.5)  # the scale's animation; the driver clicks by the page at rest
    app.nav("概览")
    window_pictures(run)


def window_pictures(run):
    """Pictures of the real window, header bar included, in both window sizes at 100 % and 130 %.
    In a fresh start: the booking site's window, once opened, lies over the main one on a screen
    without a window manager."""
    run.stop_app()
    app = run.start_app()
    driver = app.driver
    wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=20)
    body = driver.find_element(By.CSS_SELECTOR, "body")
    scale = lambda: app.js("return localStorage.getItem('ovix:ui-scale')")
    app.x_screenshot("07f-window-1100x720-100")
    driver.set_window_rect(width=400, height=300)
    wait_for("the smallest window", lambda: app.js("return [innerWidth, innerHeight]") == [900, 600])
    app.x_screenshot("07g-window-900x600-100")
    for _ in range(6):
        body.send_keys(Keys.CONTROL, "=")
    wait_for("the scale of 130 %", lambda: scale() == "1.3")
    app.x_screenshot("07h-window-900x600-130")
    app.js("document.querySelector('.version-chip').click()")
    wait_for("the about dialog", lambda: driver.find_elements(By.CSS_SELECTOR, ".about__body"))
    app.x_screenshot("07i-window-900x600-130-about")
    body.send_keys(Keys.ESCAPE)
    driver.set_window_rect(width=1100, height=720)
    wait_for("the default window", lambda: app.js("return innerWidth") == 1100)
    app.x_screenshot("07j-window-1100x720-130")
    body.send_keys(Keys.CONTROL, "0")
    wait_for("the scale of 100 %", lambda: scale() is None)
    time.sleep(0.5)


def announcements_after_restart(run):
    # The stored session is confirmed at start; the banner shows without a change of focus.
    app = run.app
    served = backend_invoke(app, "get_announcements")
    first_unread = next(a for a in served if not a["read"])
    banner = wait_for("the announcement banner after restart", lambda: banner_text(app), timeout=10)
    check(banner.endswith(first_unread["title"]), f"the banner after restart, got {banner!r}")


# Scrolls the main area by `screens` screens (negative: up), one a frame apart, and answers the
# scroll position then.
SCROLL_BY_SCREENS_JS = """
const [screens, done] = arguments;
const main = document.querySelector(".main");
let left = Math.abs(screens);
const step = () => {
  if (!main || left-- === 0) return done(main ? main.scrollTop : null);
  main.scrollBy({ top: Math.sign(screens) * main.clientHeight, behavior: "instant" });
  requestAnimationFrame(() => setTimeout(step, 50));
};
step();
"""


def long_list_scrolls(run):
    # A list of 150 announcements (drawn whole, a few screens tall) in its own run of the service,
    # scrolled to its end and back: the page keeps showing it, and nothing the engine reports on the
    # way replaces the page with the error overlay.
    run.stop_app()
    own = Run(run.build, ["--announcements", "150"])
    try:
        app = own.start_app()
        wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
        submit_sign_in(app)
        wait_for("the unread count", lambda: app.text(".nav__badge") == "150", timeout=30)
        next(b for b in app.driver.find_elements(By.CSS_SELECTOR, "button.nav__item") if b.text.startswith("公告")).click()
        wait_for("the whole list", lambda: len(app.driver.find_elements(By.CSS_SELECTOR, ".annitem")) == 150)
        app.driver.set_script_timeout(60)
        bottom = app.driver.execute_async_script(SCROLL_BY_SCREENS_JS, 30)
        top = app.driver.execute_async_script(SCROLL_BY_SCREENS_JS, -30)
        overlay = app.text("#ovix-boot-error")
        check(overlay is None, f"no error overlay, got {overlay!r}")
        check(bottom and bottom > 0 and top == 0, f"the list scrolled down (to {bottom}) and back (to {top})")
        titles = app.texts(".annitem__title")
        check(len(titles) == 150 and titles[0] == "演示公告 1", f"the list is still shown, got {titles[:2]}")
    finally:
        own.close()


def restart_signed_in(run):
    run.stop_app()
    mark = run.demo.mark()
    app = run.start_app()
    wait_for("the overview after restart", lambda: app.text("h1.hero__title"), timeout=20)
    check(app.text("h1.login__title") is None, "no sign-in screen after restart")
    wait_for("the account after restart", lambda: ACCOUNT in (app.text(".account__value") or ""))
    me = wait_for("the account check", lambda: run.demo.since(mark, path="/api/app/me"))
    check(me[0]["auth"] == "valid", "the stored token was sent to the account check")
    check(not run.demo.since(mark, path="/api/auth/login"), "no new login after restart")
    wait_for("the checked-in points after restart", lambda: app.text(".checkin__value") == "870")
    app.screenshot("08-after-restart")


UPDATE_VERSION = "2.1.0"
BUNDLE = "OVIX Optimizer.app"
BAD_SIGNATURE = "更新包校验未通过，已停止安装。请稍后重试或联系老师。"
NOT_IN_BUNDLE = "更新失败：当前程序不在应用包内，无法自动更新。"


def make_update_package(work):
    """A bundle of the next version whose program only notes that it was started."""
    stage = work / "stage"
    program = stage / BUNDLE / "Contents" / "MacOS" / "ovix-optimizer"
    program.parent.mkdir(parents=True)
    started = work / "started.log"
    program.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$0\" >> '{started}'\n")
    program.chmod(0o755)
    resources = stage / BUNDLE / "Contents" / "Resources"
    resources.mkdir()
    (resources / "version.txt").write_text(UPDATE_VERSION + "\n")
    package = work / f"OVIX-Optimizer-{UPDATE_VERSION}.app.tar.gz"
    with tarfile.open(package, "w:gz") as tar:
        tar.add(stage / BUNDLE, arcname=BUNDLE)
    return package, started


def minisign(*args):
    subprocess.run(["minisign", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def signature_of(package, key, name):
    sig = package.parent / f"{name}.minisig"
    minisign("-S", "-s", str(key), "-m", str(package), "-x", str(sig), "-t", f"OVIX Optimizer {UPDATE_VERSION}")
    return base64.b64encode(sig.read_bytes()).decode()


def offer_update(run, signature, force=False):
    manifest = {"version": UPDATE_VERSION, "notes": "## 新版本\n- 启动更快", "pub_date": "2026-12-16T08:00:00Z",
                "url": run.demo.info["api"] + "/files/update.tar.gz", "signature": signature, "force": force}
    demo_post(run, "/demo/update-manifest", manifest)


def wait_for_update_offer(app):
    wait_for("the update dialog", lambda: app.text("#upd-title") == f"青屿知学 {UPDATE_VERSION} 已发布", timeout=20)


def signed_update_installed(run):
    key = run.build / "test-update-key" / "update.key"
    check(key.exists(), f"{key} is missing (the test build makes it)")
    work = run.work / "update"
    work.mkdir()
    package, started = make_update_package(work)
    minisign("-G", "-W", "-p", str(work / "rogue.pub"), "-s", str(work / "rogue.key"))
    rogue = signature_of(package, work / "rogue.key", "rogue")
    good = signature_of(package, key, "good")
    demo_post(run, "/demo/update-package", None, package.read_bytes())
    # The application runs from a bundle of its own, as installed.
    apps = run.work / "apps"
    installed = apps / BUNDLE / "Contents" / "MacOS" / "ovix-optimizer"
    installed.parent.mkdir(parents=True)
    shutil.copy2(run.exe, installed)
    old_size = installed.stat().st_size

    # Signed with a key the build does not trust: refused, and the installed bundle stays.
    offer_update(run, rogue)
    run.stop_app()
    mark = run.demo.mark()
    app = run.start_app(exe=installed)
    wait_for_update_offer(app)
    checks = run.demo.since(mark, path="/api/app/update/webview")
    check(checks and checks[0]["auth"] == "valid", "the check carries the token")
    version = build_setting(run.build, "CMAKE_PROJECT_VERSION")
    check(f"current_version={version}" in checks[0]["target"] and "target=darwin" in checks[0]["target"],
          f"the check names the running version, got {checks[0]['target']}")
    app.screenshot("08c-update-offered")
    app.click("立即更新", ".modal button")
    wait_for("the refusal", lambda: app.text(".update__error") == BAD_SIGNATURE, timeout=20)
    check(installed.stat().st_size == old_size, "the installed program is untouched")
    check(sorted(p.name for p in apps.iterdir()) == [BUNDLE], f"nothing left beside the bundle, got {list(apps.iterdir())}")
    check(not started.exists(), "nothing of the package was started")

    # Signed with the build's key: installed, and the new version is started.
    offer_update(run, good)
    run.stop_app()
    mark = run.demo.mark()
    app = run.start_app(exe=installed)
    wait_for_update_offer(app)
    # The installation ends this instance, at times before the driver has answered the click.
    try:
        app.click("立即更新", ".modal button")
    except WebDriverException:
        pass
    wait_for("the new version to start", started.exists, timeout=30)
    check(started.read_text().strip() == str(installed), f"the new bundle's program was started, got {started.read_text()!r}")
    check((apps / BUNDLE / "Contents" / "Resources" / "version.txt").read_text().strip() == UPDATE_VERSION,
          "the new bundle is in place")
    check(sorted(p.name for p in apps.iterdir()) == [BUNDLE], f"the old bundle is gone, got {list(apps.iterdir())}")
    fetched = run.demo.since(mark, path="/files/update.tar.gz")
    check(len(fetched) == 1 and fetched[0]["auth"] == "valid", f"the package is fetched once, with the token (same origin), got {fetched}")

    # A forced update that this copy can never install (the built program runs outside any
    # bundle): one Chinese sentence, the retry stays, and signing out is still possible.
    offer_update(run, good, force=True)
    app = run.start_app()
    wait_for("the forced update", lambda: app.text("#upd-title") == "请更新到新版本后继续使用", timeout=20)
    app.click("立即更新", ".modal button")
    wait_for("the failure", lambda: app.text(".update__error") == NOT_IN_BUNDLE, timeout=20)
    check(app.button("重试更新", ".modal button") is not None, "the retry stays")
    check(app.button("稍后", ".modal button") is None, "a forced update still cannot be put off")
    app.screenshot("08d-forced-update-failed")
    app.click("退出登录", ".modal button")
    wait_for("the sign-in screen", lambda: app.text("h1.login__title") == "登录", timeout=20)
    demo_post(run, "/demo/update-manifest", {})
    submit_sign_in(app)
    wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=20)
    # The page keeps the failed forced offer until its check at sign-in answers that none is left.
    wait_for("no update offered any more", lambda: app.text("#upd-title") is None, timeout=20)


def demo_post(run, path, body, raw=None, server="api"):
    """POSTs `body` as JSON (or `raw` bytes) to one of the demo's control endpoints (on the booking
    platform with server="booking")."""
    ctx = ssl.create_default_context(cafile=run.demo.info["ca"])
    data = raw if raw is not None else json.dumps(body).encode()
    req = urllib.request.Request(run.demo.info[server] + path, data=data, method="POST",
                                 headers={"Content-Type": "application/octet-stream" if raw is not None else "application/json"})
    with urllib.request.urlopen(req, context=ctx, timeout=10) as r:
        return r.read()


def remote_message_and_maintenance(run):
    app = run.app
    wait_for("the live stream", lambda: run.demo.requests(path="/api/app/live"), timeout=15)
    mark = run.demo.mark()
    demo_post(run, "/demo/push", {
        "commands": [{"id": 7001, "kind": "show_message",
                      "payload": {"title": "家长通知", "body": "今晚 20:00 请提醒孩子上课。"}}],
        "maintenance": "今晚 23:00–23:30 服务维护。",
    })
    wait_for("the remote-message dialog", lambda: app.text("#rmsg-title") == "家长通知", timeout=20)
    check(app.text(".rmsg__body") == "今晚 20:00 请提醒孩子上课。", f"message body, got {app.text('.rmsg__body')!r}")
    acks = wait_for("the command's acknowledgement", lambda: run.demo.since(mark, path="/api/app/commands/result"))
    body = json.loads(acks[0]["body"])
    check(len(acks) == 1 and acks[0]["auth"] == "valid", f"one acknowledgement with the token, got {acks}")
    check(body.get("id") == 7001 and body.get("ok") is True and body.get("message") == "已显示给家长",
          f"the acknowledgement names the command and says shown, got {body}")
    wait_for("the maintenance bar", lambda: app.text(".maint-bar__text") == "今晚 23:00–23:30 服务维护。", timeout=20)
    check(app.text(".maint-bar__label") == "维护通知", "the bar is labelled 维护通知")
    app.screenshot("08b-remote-message")
    app.click("知道了", ".modal button")
    wait_for("the dialog to close", lambda: app.text("#rmsg-title") is None)
    # The notice is lifted again so later screens look as before.
    demo_post(run, "/demo/push", {"maintenance": ""})
    wait_for("the maintenance bar to go", lambda: app.text(".maint-bar") is None, timeout=20)


def remote_update_checked_once(run):
    app = run.app
    wait_for("the live stream", lambda: run.demo.requests(path="/api/app/live"), timeout=15)
    offer_update(run, "c2ln")
    mark = run.demo.mark()
    demo_post(run, "/demo/push", {"commands": [{"id": 7002, "kind": "check_update"}]})
    wait_for_update_offer(app)
    acks = wait_for("the command's acknowledgement", lambda: run.demo.since(mark, path="/api/app/commands/result"))
    body = json.loads(acks[0]["body"])
    check(body.get("id") == 7002 and body.get("message") == f"发现新版本 {UPDATE_VERSION}，已提示家长",
          f"the acknowledgement names the offered version, got {body}")
    # The page's check that the command prompts takes the backend's answer.
    checks = run.demo.since(mark, path="/api/app/update/webview")
    check(len(checks) == 1, f"one request to the update service for one remote check, got {len(checks)}")
    app.click("稍后", ".modal button")
    wait_for("the dialog to close", lambda: app.text("#upd-title") is None)
    demo_post(run, "/demo/update-manifest", {})


def paid_booking_cancel(app):
    """The 取消预约 link of the first paid booking in 我的预约."""
    rows = [r for r in app.driver.find_elements(By.CSS_SELECTOR, ".booking__slot") if "实付" in r.text]
    return rows[0].find_element(By.CSS_SELECTOR, "button.link-btn") if rows else None


def offer_version(run, version):
    demo_post(run, "/demo/update-manifest", {"version": version, "url": run.demo.info["api"] + "/files/update.tar.gz",
                                             "signature": "c2ln"})
    demo_post(run, "/demo/push", {"commands": [{"id": 7300 + int(version.rsplit(".", 1)[1]), "kind": "check_update"}]})


def sign_out_and_in(app, way):
    """Signs out by the sidebar's button, pressed `way`: the focus is then in the sign-in form, and
    after the sign-in on the overview's heading."""
    press(app, wait_for("the sign-out button", lambda: app.button("退出登录")), way)
    wait_for("the sign-in screen", lambda: app.text("h1.login__title") == "登录", timeout=20)
    wait_for_focus(app, f"signed out by {way}", "input#login-account")
    submit_sign_in(app)
    wait_for("the overview again", lambda: app.text("h1.hero__title"), timeout=20)
    wait_for(f"signed in again after a sign-out by {way}: the focus on the overview's heading",
             lambda: app.js("return document.activeElement.matches('h1.hero__title')"))


def opened_dialogs_give_focus_back(app):
    """Each dialog that a control opens, opened and closed each way, gives the focus back to it."""
    def book_tuesday():
        app.click("周二", ".booking__day .booking__dayName")
        return app.button("预约", "button.booking__bookBtn")

    def refund_link():
        app.click("我的预约", ".segmented__item")
        return paid_booking_cancel(app)

    dialogs = [
        ("about", None, lambda: app.driver.find_element(By.CSS_SELECTOR, ".version-chip"), "#about-title",
         ["关闭", "Escape", "scrim"]),
        ("announcement", "公告", lambda: app.driver.find_elements(By.CSS_SELECTOR, ".annitem")[0], "#ann-title",
         ["我知道了", "scrim"]),
        ("installer", "概览", lambda: app.button("下载安装包"), "#inst-title", ["关闭", "scrim"]),
        ("booking", "在线预约", book_tuesday, "#book-title", ["取消", "Escape", "scrim"]),
        ("refund", "在线预约", refund_link, "#refund-title", ["保留预约", "scrim"]),
    ]
    for name, view, opener, title, closes in dialogs:
        if view:
            app.nav(view)
        control = wait_for(f"what opens the {name} dialog", opener, timeout=20)
        app.js("window.__opener = arguments[0]", control)
        for way in ("click", "keyboard"):
            for how in closes:
                press(app, control, way)
                wait_for(f"the {name} dialog", lambda: app.text(title))
                close_by(app, how, way)
                wait_for(f"the {name} dialog to close", lambda: app.text(title) is None)
                time.sleep(0.1)
                check(app.js("return document.activeElement === window.__opener"),
                      f"{name}, opened by {way}, closed by {how}: the focus on what opened it, got {focus_now(app)}")


def pushed_dialogs_give_focus_back(run, app):
    """A message and an update offer that the service brings, each closed each way, give the focus back
    to where the user was: an announcement in the list."""
    app.nav("公告")
    spot = wait_for("an announcement", lambda: app.driver.find_elements(By.CSS_SELECTOR, ".annitem")[0])
    n = 0
    for kind, title, closes in (("message", "#rmsg-title", ["知道了", "Escape", "scrim"]),
                                ("update", "#upd-title", ["稍后", "Escape", "scrim"])):
        for way in ("click", "keyboard"):
            for how in closes:
                app.js("arguments[0].focus()", spot)
                n += 1
                if kind == "message":
                    demo_post(run, "/demo/push", {"commands": [{"id": 7200 + n, "kind": "show_message",
                                                                "payload": {"title": f"message {n}", "body": "e2e"}}]})
                else:
                    # A newer version each time: putting one off hides it for the rest of the run.
                    offer_version(run, f"2.1.{n}")
                wait_for(f"the {kind} dialog", lambda: app.text(title), timeout=20)
                close_by(app, how, way)
                wait_for(f"the {kind} dialog to close", lambda: app.text(title) is None)
                time.sleep(0.1)
                check(app.js("return document.activeElement === arguments[0]", spot),
                      f"{kind}, closed by {how} ({way}): the focus where it was, got {focus_now(app)}")
    demo_post(run, "/demo/update-manifest", {})


def focus_follows_the_user(run):
    # By clicks that leave the focus where it was, as on macOS, and by keyboard.
    app = run.app
    app.js(CLICKS_KEEP_FOCUS_JS)
    try:
        for way in ("click", "keyboard"):
            sign_out_and_in(app, way)
        opened_dialogs_give_focus_back(app)
        pushed_dialogs_give_focus_back(run, app)
    finally:
        app.js(CLICKS_MOVE_FOCUS_JS)
    app.nav("概览")


def stored_secret(run, entry):
    """The application's credential-store entry as the desktop's Secret Service holds it, or None."""
    found = subprocess.run(["secret-tool", "lookup", "service", "com.halvo.ovixclient", "account", entry],
                           env=run.env, capture_output=True, text=True)
    return found.stdout if found.returncode == 0 and found.stdout else None


def refused_stored_session_takes_its_account(run):
    # The pupil before ended the application signed in, with the booking account connected and a
    # wish to optimize; at the next start the service no longer accepts the stored session.
    app = run.app
    check(stored_secret(run, "booking-token"), "the booking login is stored while signed in")
    intent = Path(run.env["XDG_DATA_HOME"]) / "com.halvo.ovixclient" / "optimize-intent.json"
    intent.write_text('{"at":"2026-12-18T08:00:00.000Z","wantOptimize":true}')
    run.stop_app()
    demo_post(run, "/demo/revoke", {})
    app = run.start_app()
    wait_for("the sign-in screen", lambda: app.text("h1.login__title") == "登录", timeout=20)
    for entry in ("session-token", "session-account", "booking-token", "booking-email"):
        check(stored_secret(run, entry) is None, f"{entry} went with the refused session")
    check(backend_invoke(app, "booking_session") == {"connected": False, "email": None},
          "the booking page is not connected before the next sign-in")
    check('"wantOptimize":false' in intent.read_text(), "the wish to optimize went with the session")
    # The next pupil signs in and gets a booking login of their own.
    submit_sign_in(app)
    wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=20)
    wait_for("the new booking login", lambda: stored_secret(run, "booking-token"), timeout=15)


def refused_token_ends_session(run):
    app = run.app
    # The live stream must be open so the service's nudge reaches the application.
    wait_for("the live stream", lambda: run.demo.requests(path="/api/app/live"), timeout=15)
    mark = run.demo.mark()
    demo_post(run, "/demo/revoke", {})
    wait_for("the sign-in screen", lambda: app.text("h1.login__title") == "登录", timeout=20)
    wait_for("the ended-session notice", lambda: app.text(".login__notice"))
    wait_for_focus(app, "after the session ended", "input#login-account")
    check(app.text(".login__noticeTitle") == "已退出登录", f"notice title, got {app.text('.login__noticeTitle')!r}")
    # The refusal's own text is what the user reads.
    check(app.text(".login__notice").endswith(EXPIRED_TEXT), f"notice text, got {app.text('.login__notice')!r}")
    syncs = run.demo.since(mark, path="/api/app/sync")
    check(syncs and syncs[0]["auth"] == "revoked", "the nudge led to a sync with the refused token")
    app.screenshot("09-session-ended")
    # The session is gone from the store too: a restart asks for a sign-in.
    app = run.start_app()
    wait_for("the sign-in screen after restart", lambda: app.text("h1.login__title") == "登录", timeout=20)


def loop_turns(report, since, until):
    """The main loop's turns (ms) that the watchdog reported as ending between two monotonic times."""
    turns = []
    for line in report.read_text().splitlines() if report.exists() else []:
        end_ms, length_ms = (int(x) for x in line.split())
        if since * 1000 <= end_ms <= until * 1000:
            turns.append(length_ms)
    return turns


def main_loop_never_waits(run):
    # In a run of its own, with the automation build's watchdog on the main loop: a sign-in, the demo
    # channel started, the booking account connected again after its login lapsed, an announcement
    # read and a sign-out that stops the channel. No turn of the main loop takes 100 ms meanwhile.
    run.stop_app()
    own = Run(run.build)
    report = own.work / "loop-turns.txt"
    try:
        own.app = app = App(own.exe, own.env, [f"--automation-site-certificate={own.demo.info['cert']}",
                                               f"--automation-loop-report={report}"])
        wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
        time.sleep(1)  # past the first frames of the page
        start = time.monotonic()
        submit_sign_in(app)
        badge = lambda: app.text(".hero__body .badge")
        wait_for("the overview", lambda: badge() == "未优化", timeout=20)
        app.click("启动优化")
        wait_for("the active state", lambda: badge() == "已优化", timeout=20)

        app.nav("在线预约")
        wait_for("the week's slots", lambda: app.texts(".booking__tier"), timeout=20)
        demo_post(own, "/demo/expire-login", {}, server="booking")
        app.nav("概览")
        app.nav("在线预约")
        wait_for("the connect card", lambda: app.driver.find_elements(By.CSS_SELECTOR, ".booking__connect"), timeout=20)
        app.type_into(".booking__connect input", PHONE)
        app.click("连接", ".booking__connect button")
        wait_for("the week once connected", lambda: not app.driver.find_elements(By.CSS_SELECTOR, ".booking__connect")
                 and app.text(".booking__statusRight"), timeout=20)

        # The item carries the unread count after its label.
        next(b for b in app.driver.find_elements(By.CSS_SELECTOR, "button.nav__item") if b.text.startswith("公告")).click()
        unread = wait_for("the unread announcements", lambda: app.driver.find_elements(By.CSS_SELECTOR, ".annitem--unread"))
        count = len(unread)
        unread[0].click()
        wait_for("the announcement", lambda: app.text("#ann-title"))
        app.click("我知道了", ".modal button")
        wait_for("one announcement fewer unread",
                 lambda: len(app.driver.find_elements(By.CSS_SELECTOR, ".annitem--unread")) == count - 1)

        app.nav("我的账户")
        app.click("退出登录")
        wait_for("the sign-in screen", lambda: app.text("h1.login__title") == "登录", timeout=20)
        check(backend_status(app).get("state") == "idle", "the sign-out stopped the channel")
        end = time.monotonic()

        turns = loop_turns(report, start, end)
        longest = max(turns, default=0)
        print(f"e2e: note: the main loop's longest turn was {longest} ms "
              f"({len(turns)} of at least 20 ms in {end - start:.0f}s)", flush=True)
        check(longest < 100, f"no turn of the main loop takes 100 ms, got {sorted(turns)[-5:]}")
    finally:
        own.close()


RUN_SCRIPT = ROOT / "scripts" / "run"
TYPED_PHONE = "+86 138-0013-8000"


def start_run_script(run, **extra_env):
    """scripts/run as the driver's browser: it builds what it runs, starts its own demo service and
    hands --automation on to the application. Returns the script's pid and those of its children."""
    run.stop_app()
    env = {k: v for k, v in run.env.items() if not k.startswith("OVIX_") and k != "SSL_CERT_FILE"}
    run.app = App(RUN_SCRIPT, {**env, **extra_env})
    script = children(run.app.proc.pid)
    check(len(script) == 1, f"the driver started scripts/run, got {script}")
    started = children(script[0])
    check(len(started) == 2, f"scripts/run started the demo service and the application, got {started}")
    return script[0], started


def sign_in_typed(app):
    wait_for("the sign-in screen", lambda: app.text("h1.login__title") == "登录", timeout=20)
    submit_sign_in(app, TYPED_PHONE)
    wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=20)


def invoke(app, cmd):
    return app.driver.execute_async_script(
        "const done = arguments[1]; window.__OVIX_SHELL__.invoke(arguments[0], {})"
        ".then(d => done({data: d}), e => done({error: e}));", cmd)


def ends_with_script(run, script, started, sig):
    os.kill(script, sig)
    wait_for("scripts/run, its demo service and the application to end",
             lambda: not any(alive(p) for p in (script, *started)), timeout=15)
    run.stop_app()


def uses_default_build(run):
    if run.build == (ROOT / "build" / "default").resolve():
        return True
    print("e2e: note: scripts/run builds and runs build/default only; not tried with", run.build, flush=True)
    return False


def run_script_demo(run):
    if not uses_default_build(run):
        return
    script, started = start_run_script(run)
    app = run.app
    # The sign-in hint promises that blanks, dashes and +86 are understood; the booking
    # account is connected in the background with the phone as typed.
    sign_in_typed(app)
    # The service is reached over HTTPS with the certificate this run trusts: the update check
    # works and finds nothing newer.
    check(invoke(app, "app_update_check") == {"data": None}, "the update check finds nothing to offer")
    booking = booking_page(run)
    wait_for("the demo's card balance", lambda: booking.text(".booking__statusRight") == "储值卡余额 ¥88.50")
    check(not booking.driver.find_elements(By.CSS_SELECTOR, ".booking__connect"), "the booking account is connected")
    invoke(app, "logout")
    # Ctrl+C reaches the script.
    ends_with_script(run, script, started, signal.SIGINT)


def run_script_offers_demo_update(run):
    if not uses_default_build(run):
        return
    script, started = start_run_script(run, OVIX_DEMO_UPDATE="1")
    sign_in_typed(run.app)
    wait_for_update_offer(run.app)
    run.app.screenshot("10-run-script-update")
    ends_with_script(run, script, started, signal.SIGTERM)


def strange_data_files(run):
    # Every data file replaced by a FIFO that nobody writes, then by a 1 GiB file: start-up, the
    # sign-in, the announcements and the at-once mark answer as usual, and a mark whose time stamp
    # no service writes is refused. Its own run of the service; the data folder is the one the
    # scenarios before it used, so it comes last.
    run.stop_app()
    own = Run(run.build)
    try:
        data = Path(own.env["XDG_DATA_HOME"]) / "com.halvo.ovixclient"
        paths = [data / n for n in ("device.json", "announcements-read.json", "optimize-intent.json")]
        paths.append(own.work / "config" / "com.halvo.ovixclient" / "window-state.json")
        for kind in ("FIFO", "1 GiB file"):
            own.stop_app()
            for p in paths:
                p.parent.mkdir(parents=True, exist_ok=True)
                if p.is_dir() and not p.is_symlink():
                    shutil.rmtree(p)
                elif p.exists() or p.is_symlink():
                    p.unlink()
                if kind == "FIFO":
                    os.mkfifo(p)
                else:
                    with open(p, "wb") as f:
                        f.truncate(1 << 30)
            # What atomic writes killed half-way left beside the data files goes at start-up;
            # names of any other pattern stay.
            stale = [p.parent / f".{p.name}.tmp-0123456789ab" for p in (paths[0], paths[3])]
            stale.append(data / "downloads" / ".OVIX.dmg.part.validator.tmp-0123456789ab")
            alike = data / ".device.json.tmp-not-ours"
            for p in stale + [alike]:
                p.parent.mkdir(parents=True, exist_ok=True)
                p.write_text("half")
            app = own.start_app()  # the page loads within the usual limit
            # The first start finds the session of the run before, which this service does not know.
            screen = wait_for("the first screen", lambda: "sign-in" if app.text("h1.login__title") else
                              "overview" if app.text("h1.hero__title") else None, timeout=20)
            check(not any(p.exists() for p in stale) and alike.exists(),
                  f"stale temporaries removed at start-up, others kept: {[p.exists() for p in stale + [alike]]}")
            if screen == "sign-in":
                sign_in_typed(app)
            served = wait_for(f"the announcements ({kind})", lambda: backend_invoke(app, "get_announcements"))
            check(isinstance(served, list) and len(served) == 3 and not any(a["read"] for a in served),
                  f"every announcement unread with a {kind} as read state, got {served}")
            first = served[0]
            answer = backend_invoke(app, "mark_announcement_read", {"id": first["id"], "updatedAt": first["updatedAt"]})
            check(answer is None, f"the mark answered null, got {answer}")
            check(backend_invoke(app, "get_announcements")[0]["read"], "the marked one reads as read")
            refused = backend_invoke(app, "mark_announcement_read", {"id": 1, "updatedAt": "x" * 65})
            check(isinstance(refused, dict) and refused.get("error", "").startswith(
                "invalid args `updatedAt` for command `mark_announcement_read`: invalid length 65"),
                f"an over-long time stamp is refused, got {refused}")
    finally:
        own.close()


def anon_mb(pid):
    """The anonymous part of a process's PSS, in MB: what answers and events left behind would grow.
    (The rest of its PSS moves with the other processes on the machine that map the same files.)"""
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss_Anon:"):
            return int(line.split()[1]) / 1024
    raise Failure(f"no Pss_Anon for {pid}")


LONG_ANSWERS_JS = """
const [count, size, done] = arguments;
(async () => {
  for (let i = 0; i < count; i++) {
    const list = await window.__OVIX_SHELL__.invoke("get_announcements");
    if (!Array.isArray(list) || list.length !== size) return done("an answer of " + (list && list.length));
  }
  done("ok");
})().catch((e) => done("err " + e));
"""

LONG_EVENTS_JS = """
const [count, payload, done] = arguments;
const shell = window.__OVIX_SHELL__;
(async () => {
  if (window.__e2eSeen === undefined) {
    window.__e2eSeen = 0;
    await shell.listen("push-download", () => { window.__e2eSeen += 1; });
  }
  const target = window.__e2eSeen + count;
  await window.webkit.messageHandlers.ovix_automation.postMessage({ op: "emit", name: "push-download", payload, count });
  const end = performance.now() + 120000;
  while (window.__e2eSeen < target && performance.now() < end) await new Promise((r) => setTimeout(r, 20));
  done(window.__e2eSeen === target ? "ok" : "seen " + window.__e2eSeen + " of " + target);
})().catch((e) => done("err " + e));
"""


def long_run_keeps_memory_flat(run):
    # Ninety answers of 10,000 announcements and 100,000 download-sized events, in a run of the
    # service of its own: the application process may not grow by more than 30 MB over where it
    # was after the first of each (the engine's call path into the page kept every answer).
    size, limit = 10_000, 30.0
    run.stop_app()
    own = Run(run.build, ["--announcements", str(size)])
    try:
        app = own.start_app()
        wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
        submit_sign_in(app)
        wait_for("the announcements", lambda: app.text(".nav__badge") == str(size), timeout=60)
        app.driver.set_script_timeout(300)
        pid = app.browser[0]

        def growth(what, total, script, *args):
            """Memory over the first of `total` answers or events, once the rest have arrived."""
            got = app.driver.execute_async_script(script, 1, *args)
            check(got == "ok", f"the first of {what}: {got}")
            time.sleep(2)
            first = anon_mb(pid)
            got = app.driver.execute_async_script(script, total - 1, *args)
            check(got == "ok", f"{what}: {got}")
            time.sleep(2)
            grew = anon_mb(pid) - first
            print(f"e2e: note: {what}: {grew:+.1f} MB over the first", flush=True)
            check(grew <= limit, f"{what} grew the application by {grew:.1f} MB over the first (limit {limit:.0f})")

        growth(f"90 answers of {size:,}", 90, LONG_ANSWERS_JS, size)
        payload = json.dumps({"status": "downloading", "receivedBytes": 734003200, "totalBytes": 1073741824,
                              "bytesPerSecond": 5242880, "etaSeconds": 65, "fileName": INSTALLER,
                              "filePath": f"/home/user/下载/{INSTALLER}", "error": None, "resignCount": 0},
                             ensure_ascii=False)
        growth("100,000 events", 100_000, LONG_EVENTS_JS, payload)
        check(alive(pid), "the application is alive")
    finally:
        own.close()


import site_window  # noqa: E402  (its scenarios use the helpers above)
import site_window_use  # noqa: E402
import site_window_downloads  # noqa: E402
import site_window_closing  # noqa: E402

SCENARIOS = [first_screen, sign_in_unreachable, sign_in_refused, sign_in, announcements_after_sign_in,
             every_view_and_dialog_loads, points_and_check_in, probe_start_stop, real_channel_with_control_program,
             start_hanging_in_control_program_three_times, booking_connect_book_pay,
             booking_site_window, booking_balance_after_wallet_payment, booking_pay_by_alipay,
             booking_mine_lists_this_run, booking_cancel_with_refund, booking_connect_again,
             installer_download_resumes, open_actions_reach_the_desktop, small_window_large_scale,
             # Each starts the application anew, as the one after them does.
             *site_window.SCENARIOS, *site_window_use.SCENARIOS, *site_window_downloads.SCENARIOS,
             *site_window_closing.SCENARIOS,
             restart_signed_in, announcements_after_restart, signed_update_installed, remote_message_and_maintenance,
             remote_update_checked_once, focus_follows_the_user, refused_stored_session_takes_its_account,
             refused_token_ends_session, run_script_demo,
             run_script_offers_demo_update,
             # Last: each signs in in a run of its own with the same Secret Service and data folder,
             # which leaves the profile the scenarios before them build on signed in to a service
             # that is gone.
             long_list_scrolls, strange_data_files, main_loop_never_waits, long_run_keeps_memory_flat]
# Behind a proxy set in the desktop's settings, each in a run and a desktop session of its own.
SCENARIOS += proxy_scenarios.scenarios(sys.modules[__name__])


def main(argv):
    faulthandler.register(signal.SIGUSR1)  # kill -USR1 shows where a hung run waits
    if len(argv) < 2:
        print("usage: tests/e2e/run BUILD_DIR", file=sys.stderr)
        return 2
    build = Path(argv[1]).resolve()
    only = set(argv[2:])
    if not os.environ.get("DISPLAY"):
        print("e2e: no display; run under xvfb-run", file=sys.stderr)
        return 2
    # A time-out's SIGTERM still stops the driver, the application and the demo service.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = time.monotonic()
    run = Run(build)
    passed, failed = [], []
    try:
        for scenario in SCENARIOS:
            name = scenario.__name__
            if only and name not in only:
                continue
            t0 = time.monotonic()
            try:
                scenario(run)
                passed.append(name)
                print(f"e2e: ok   {name} ({time.monotonic() - t0:.1f}s)", flush=True)
            except Exception as e:
                failed.append(name)
                print(f"e2e: FAIL {name}: {e}", flush=True)
                if not isinstance(e, Failure):
                    traceback.print_exc()
                if run.app:
                    try:
                        run.app.screenshot(f"failed-{name}")
                    except Exception:
                        pass
                # Later scenarios build on this one.
                break
    finally:
        run.close()
    print(f"e2e: {time.monotonic() - started:.0f}s", flush=True)
    print(f"e2e: {len(passed)} passed, {len(failed)} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
