"""End-to-end scenarios behind a proxy set in the desktop's settings.

Each runs the application in a run of its own whose desktop session is private: its own D-Bus
session bus (on which dconf-service and GIO's PAC runner start), its own dconf database written
with gsettings as the desktop's Settings write it, XDG_CURRENT_DESKTOP=GNOME, no GSETTINGS_BACKEND
and no proxy variable, no NO_PROXY, and loopback not among the ignored hosts. The proxy is Debian's
tinyproxy from a private configuration on 127.0.0.1; its log tells each request's route. The
booking platform is served over plain http here, so that the log tells the platform's API
("POST http://…/api/auth/login") from the pages of the booking-site window ("GET http://…/quick").
"""
import shutil
import socket
import subprocess
import tempfile
from pathlib import Path

PROXY_UNREACHABLE_TEXT = "无法连接到代理服务器，请检查系统的代理设置后重试。"


class Tinyproxy:
    """tinyproxy in the foreground from a configuration in a folder of its own."""

    def __init__(self, e2e):
        self.e2e = e2e
        self.dir = Path(tempfile.mkdtemp(prefix="ovix-e2e-proxy-"))
        self.port = e2e.free_port()
        self.log = self.dir / "tinyproxy.log"
        (self.dir / "tinyproxy.conf").write_text(
            f"Port {self.port}\nListen 127.0.0.1\nTimeout 600\nMaxClients 64\nLogFile \"{self.log}\"\n"
            "LogLevel Connect\nAllow 127.0.0.1\nDisableViaHeader Yes\n")
        self.proc = subprocess.Popen(["/usr/bin/tinyproxy", "-d", "-c", str(self.dir / "tinyproxy.conf")],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        e2e.wait_for("tinyproxy", lambda: self.accepts() or self.proc.poll() is not None, timeout=10)
        e2e.check(self.proc.poll() is None, "tinyproxy started")

    def accepts(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def requests(self):
        """The request lines the proxy took: "CONNECT 127.0.0.1:N HTTP/1.1", "GET http://… HTTP/1.1"."""
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        return [l.split("): ", 1)[1] for l in lines if "Request (file descriptor" in l and "): " in l]

    def tunnels_to(self, port):
        return sum(1 for r in self.requests() if r == f"CONNECT 127.0.0.1:{port} HTTP/1.1")

    def stop(self):
        self.e2e.end_process(self.proc, wait=5)
        shutil.rmtree(self.dir, ignore_errors=True)


class DesktopSession:
    """A session bus of its own whose services (dconf-service, the PAC runner) keep their data in
    the run's own folders, and the desktop's proxy settings written into it with gsettings."""

    def __init__(self, e2e, run):
        self.e2e = e2e
        self.env = {k: v for k, v in run.env.items() if k not in ("GSETTINGS_BACKEND", "DBUS_SESSION_BUS_ADDRESS")}
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        # A Secret Service of its own on this bus, unlocked as tests/support/with-keyring does it;
        # without one the bus would start a keyring that waits for its password.
        subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input="test-keyring\n",
                       env=self.env, text=True, capture_output=True, timeout=30)

    def set(self, schema, key, value):
        subprocess.run(["gsettings", "set", schema, key, value], env=self.env, check=True)

    def manual(self, port):
        self.set("org.gnome.system.proxy", "mode", "manual")
        self.set("org.gnome.system.proxy", "ignore-hosts", "[]")
        for scheme in ("http", "https"):
            self.set(f"org.gnome.system.proxy.{scheme}", "host", "127.0.0.1")
            self.set(f"org.gnome.system.proxy.{scheme}", "port", str(port))

    def pac(self, url):
        self.set("org.gnome.system.proxy", "mode", "auto")
        self.set("org.gnome.system.proxy", "ignore-hosts", "[]")
        self.set("org.gnome.system.proxy", "autoconfig-url", url)

    def start_app(self, own):
        """Starts the application of `own` in this desktop session. The driver itself stays out of
        it: with loopback not ignored it would reach the application's inspector through the
        proxy, so only a wrapper that the driver starts as the application sets the session."""
        wrapper = own.work / "in-desktop-session"
        wrapper.write_text("#!/bin/sh\n"
                           f"export DBUS_SESSION_BUS_ADDRESS='{self.address}' XDG_CURRENT_DESKTOP=GNOME\n"
                           f"exec '{own.exe}' \"$@\"\n")
        wrapper.chmod(0o755)
        return own.start_app(exe=wrapper)

    def stop(self):
        self.e2e.end_process(self.bus, wait=5)


def proxied_run(e2e, run):
    """A run of its own with the booking platform on plain http, its own data folder and no proxy
    variable or exemption in its environment."""
    run.stop_app()
    own = e2e.Run(run.build, ["--booking-http"])
    for name in ("NO_PROXY", "no_proxy", "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                 "GSETTINGS_BACKEND", "XDG_CURRENT_DESKTOP"):
        own.env.pop(name, None)
    own.env["XDG_DATA_HOME"] = str(own.work / "data")
    return own


def port_of(url):
    return int(url.rsplit(":", 1)[1].split("/", 1)[0])


def every_module_through_the_proxy(e2e, configure):
    """Signs in, downloads the installer, checks for an update, connects the booking account and
    opens the booking-site window with the desktop's proxy set by `configure(desktop, proxy)`:
    every request of the service's host went through a tunnel of the proxy, and the booking
    platform's API and the site window's pages through the proxy too."""

    def scenario(run):
        own = proxied_run(e2e, run)
        proxy = Tinyproxy(e2e)
        desktop = DesktopSession(e2e, own)
        try:
            configure(own, desktop, proxy)
            api_port = port_of(own.demo.info["api"])
            booking = own.demo.info["booking"].rstrip("/")
            app = desktop.start_app(own)
            e2e.wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
            e2e.submit_sign_in(app)
            e2e.wait_for("the overview", lambda: app.text("h1.hero__title"), timeout=30)
            e2e.wait_for("the live stream", lambda: own.demo.requests(path="/api/app/live"), timeout=30)
            e2e.wait_for("the booking login", lambda: own.demo.requests(server="booking", path="/api/auth/login"),
                         timeout=30)

            app.click("下载安装包")
            app.click("开始下载", ".modal button")
            state = e2e.wait_for("the transfer to stop or finish", lambda: (
                "resume" if app.button("继续下载", ".modal button") else
                "done" if app.button("打开安装包", ".modal button") else None), timeout=60)
            if state == "resume":
                app.click("继续下载", ".modal button")
            e2e.wait_for("the finished download", lambda: app.button("打开安装包", ".modal button"), timeout=60)
            app.click("关闭", ".modal button")
            checked = e2e.invoke(app, "app_update_check")
            e2e.check("data" in checked, f"the update check answers, got {checked}")

            app.nav("在线预约")
            app.click("去预约 →", "button.link-btn")
            e2e.wait_for("the site page's report", lambda: own.demo.requests(server="booking", path="/demo/site-report"),
                         timeout=30)
            own.stop_app()
            run_requests = own.demo.requests()
            through = proxy.requests()
            for path in ("/api/auth/login", "/api/app/live", "/api/app/installer", "/files/" + e2e.INSTALLER,
                         "/api/app/update/webview"):
                e2e.check(any(r["path"].startswith(path) for r in run_requests), f"the service was asked {path}")
            tunnels = proxy.tunnels_to(api_port)
            # One connection per request: a request that went direct would leave fewer tunnels.
            e2e.check(tunnels >= len(run_requests), f"every one of the service's {len(run_requests)} requests came "
                      f"through a tunnel of the proxy, got {tunnels} tunnels")
            platform = [r for r in through if r.startswith(("POST", "GET")) and f" {booking}/api/" in r]
            e2e.check(any(r.startswith(f"POST {booking}/api/auth/login ") for r in platform),
                      f"the booking platform's API went through the proxy, got {through}")
            e2e.check(f"GET {booking}/quick HTTP/1.1" in through,
                      f"the booking-site window's page went through the proxy, got {through}")
        finally:
            own.close()
            desktop.stop()
            proxy.stop()

    return scenario


def manual(own, desktop, proxy):
    desktop.manual(proxy.port)


def pac(own, desktop, proxy):
    # A PAC file of the run's own, read by GIO's PAC runner from the file system.
    pac_file = own.work / "proxy.pac"
    pac_file.write_text("function FindProxyForURL(url, host) {\n"
                        f"  if (host == '127.0.0.1') return 'PROXY 127.0.0.1:{proxy.port}; DIRECT';\n"
                        "  return 'DIRECT';\n}\n")
    desktop.pac(pac_file.as_uri())


def sign_in_refused_by_a_dead_proxy(e2e):
    def scenario(run):
        own = proxied_run(e2e, run)
        desktop = DesktopSession(e2e, own)
        try:
            # The desktop's automatic configuration names a proxy that is not there for the
            # service. Only for the service: the automation's own connection to the driver on
            # loopback follows the desktop's settings too.
            api_port = port_of(own.demo.info["api"])
            pac_file = own.work / "proxy.pac"
            pac_file.write_text("function FindProxyForURL(url, host) {\n"
                                f"  if (shExpMatch(url, '*:{api_port}/*')) return 'PROXY 127.0.0.1:{e2e.free_port()}';\n"
                                "  return 'DIRECT';\n}\n")
            desktop.pac(pac_file.as_uri())
            app = desktop.start_app(own)
            e2e.wait_for("the sign-in title", lambda: app.text("h1.login__title") == "登录", timeout=30)
            e2e.submit_sign_in(app)
            err = e2e.wait_for("the sign-in error", lambda: app.text(".form-error"), timeout=20)
            e2e.check(err == PROXY_UNREACHABLE_TEXT, f"the proxy is named, got {err!r}")
            e2e.check(not own.demo.requests(path="/api/auth/login"), "nothing reached the service")
            for width, height in ((900, 600), (1100, 720)):
                app.driver.set_window_rect(width=width, height=height)
                e2e.wait_for(f"the window at {width} × {height}",
                             lambda: app.js("return [innerWidth, innerHeight]") == [width, height])
                app.x_screenshot(f"proxy-unreachable-sign-in-{width}x{height}")
        finally:
            own.close()
            desktop.stop()

    return scenario


def scenarios(e2e):
    """The scenarios, named as e2e.py lists them; `e2e` is the suite's own module."""
    named = {
        "desktop_manual_proxy_every_module": every_module_through_the_proxy(e2e, manual),
        "desktop_pac_proxy_every_module": every_module_through_the_proxy(e2e, pac),
        "sign_in_refused_by_a_dead_proxy": sign_in_refused_by_a_dead_proxy(e2e),
    }
    for name, fn in named.items():
        fn.__name__ = name
    return list(named.values())
