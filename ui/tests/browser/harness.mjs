// Shared pieces of the browser tests: a static server for ui/dist on 127.0.0.1 that sends the page
// under a strict content security policy, and Debian's chromium driven by playwright-core.
import { createServer } from "node:http";
import { after, before } from "node:test";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { mkdirSync } from "node:fs";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
export const DIST = normalize(join(here, "../../dist"));
export const RESULTS = normalize(join(here, "../../test-results"));
mkdirSync(RESULTS, { recursive: true });

// Stricter than the shell's policy (no inline styles at all), so a page that passes here passes there.
export const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  "font-src 'self' data:",
  "connect-src 'self'",
  "object-src 'none'",
  "base-uri 'self'",
  "frame-ancestors 'none'",
].join("; ");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
};

async function resolveAsset(urlPath) {
  let rel;
  try {
    rel = decodeURIComponent(urlPath.split("?")[0]);
  } catch {
    return null;
  }
  if (rel === "/" || rel === "") rel = "/index.html";
  const file = normalize(join(DIST, rel));
  if (!file.startsWith(DIST + sep)) return null;
  try {
    if ((await stat(file)).isFile()) return file;
  } catch {
    // fall through to the page
  }
  return null;
}

export async function startServer() {
  try {
    await stat(join(DIST, "index.html"));
  } catch {
    throw new Error("ui/dist/index.html is missing: run `npm run build` first");
  }
  const requests = [];
  const server = createServer(async (req, res) => {
    requests.push(req.url);
    const file = (await resolveAsset(req.url ?? "/")) ?? join(DIST, "index.html");
    const type = TYPES[extname(file)] ?? "application/octet-stream";
    const headers = { "Content-Type": type, "Cache-Control": "no-store" };
    if (type.startsWith("text/html")) headers["Content-Security-Policy"] = CSP;
    res.writeHead(200, headers);
    res.end(await readFile(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, requests, close: () => new Promise((r) => server.close(r)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.OVIX_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-default-apps",
      "--disable-extensions",
    ],
  });
}

// A page that records policy violations, console errors and page errors, and that cannot reach
// anything beyond the test server.
export async function openPage(browser, baseUrl, { viewport = { width: 1100, height: 720 }, init, initArg } = {}) {
  const context = await browser.newContext({ viewport, locale: "zh-CN", serviceWorkers: "block" });
  await context.route("**/*", (route) => {
    const u = route.request().url();
    if (u.startsWith(baseUrl) || u.startsWith("data:")) return route.continue();
    return route.abort("blockedbyclient");
  });
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`);
    });
  });
  if (init) await context.addInitScript(init, initArg);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(`pageerror: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  return { context, page, problems, violations: () => page.evaluate(() => window.__violations) };
}

// An init script (for openPage) that puts a host-injected bridge (window.ovix) in the page: signed
// in, idle, with `data.announcements`, `data.update` (the update state, none when left out) and, when
// given, a connected booking account with `data.week`. A booking is refused with `data.bookingError`
// when that is set, else done, and the week is `data.weekBooked` from then on when that is set. With
// `data.mine` those are the own bookings, each cancelled at once without a refund; with
// `data.connectError` the booking account is not connected and a connection is refused with that
// text. Every other call answers null and every subscription does nothing.
export function signedInHost(data) {
  const ok = (value) => Promise.resolve({ ok: true, data: value });
  const account = { account: "student@example.com", phoneMasked: "138****8000", entitlementUntil: null, benefitNote: null };
  const answers = {
    getSession: () => ok({ loggedIn: true, account, apiBase: "host" }),
    getAnnouncements: () => ok(data.announcements ?? []),
    getRemoteConfig: () =>
      ok({ features: { optimize: true, booking: true, checkin: true, installer: true }, maintenance: { enabled: false, message: "" }, disclaimer: null }),
    getAppInfo: () => ok({ version: "9.9.9", platform: "darwin", arch: "x86_64", deviceId: "host" }),
    getStatus: () =>
      ok({ state: "idle", since: null, stoppedAt: null, sessionId: null, message: null, sample: null, realOptimization: false, adapterId: "mock" }),
    getUpdateState: () => ok(data.update ?? { status: "idle", version: null, percent: null, notes: null, error: null, force: false }),
    checkUpdate: () => ok(data.update ?? { status: "none", version: null, percent: null, notes: null, error: null, force: false }),
    getDownload: () =>
      ok({ status: "idle", receivedBytes: 0, totalBytes: 0, bytesPerSecond: 0, etaSeconds: null, fileName: null, filePath: null, error: null, resignCount: 0 }),
    getProdDownload: () =>
      ok({ status: "idle", updateId: null, receivedBytes: 0, totalBytes: 0, bytesPerSecond: 0, fileName: null, filePath: null, error: null }),
  };
  if (data.week) {
    let booked = false;
    answers.bookingSession = () => ok({ connected: true, email: account.account });
    answers.bookingWeek = () => ok(booked && data.weekBooked ? data.weekBooked : data.week);
    answers.bookingBook = () => {
      if (data.bookingError) return Promise.resolve({ ok: false, error: data.bookingError });
      booked = true;
      return ok({ done: true, message: "预约完成", outTradeNo: null, amountCny: null });
    };
  }
  if (data.mine) {
    let mine = data.mine;
    answers.bookingMine = () => ok(mine);
    answers.bookingCancel = (id) => {
      mine = mine.filter((b) => b.id !== id);
      const none = { originalFeeCny: null, feeDeductionCny: null, refundAmountCny: null };
      return ok({ done: true, message: "已取消预约，名额已释放。", needsConfirm: false, ...none });
    };
  }
  if (data.connectError) {
    answers.bookingSession = () => ok({ connected: false, email: null });
    answers.bookingConnect = () => Promise.resolve({ ok: false, error: data.connectError });
  }
  window.ovix = new Proxy(
    {},
    {
      get: (_t, name) => {
        if (typeof name !== "string") return undefined;
        if (answers[name]) return answers[name];
        if (name.startsWith("on")) return () => () => undefined;
        return () => ok(null);
      },
    },
  );
}

export async function signInPreview(page) {
  await page.getByLabel("邮箱").fill("student@example.com");
  await page.getByLabel("手机号").fill("138 0013 8000");
  await page.getByRole("button", { name: "登录", exact: true }).click();
  await page.getByRole("navigation").waitFor();
}

export function shot(name) {
  return join(RESULTS, `${name}.png`);
}

// Entry animations last at most 0.4 s; pictures are taken after them.
export const settle = (page) => page.waitForTimeout(450);

// One page server and one browser for a test file, closed after its tests.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.server = await startServer();
    env.browser = await launch();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}
