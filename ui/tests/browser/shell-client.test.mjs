// The shell client (src/platform/client_script.hpp, the page's half of the bridge) in a
// real browser, against a stand-in for the shell's half on 127.0.0.1: the script-message channel is
// a binding to this test, and the stream is a real endless response that the test writes frames to.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { launch } from "./harness.mjs";

const header = readFileSync(new URL("../../../src/platform/client_script.hpp", import.meta.url), "utf8");
const CLIENT = header.slice(header.indexOf('R"JS(') + 5, header.indexOf(')JS"'));
// The client runs only on our own scheme; here the page is on http, so it is shown another one.
const INIT = `window.webkit = { messageHandlers: { ovix: { postMessage: (m) => window.__shellPost(m) } } };
(function (location) {\n${CLIENT}\n})({ protocol: "ovix:" });`;

// The shell's half: takes the posted calls (`answer` says what each reply carries) and writes
// frames to the open streams.
class Shell {
  constructor() {
    this.calls = [];
    this.streams = [];
    this.nextToken = 7;
    this.holdHandshake = false;
    this.answer = () => "~";
  }
  post(message) {
    this.calls.push(message);
    return this.answer(message);
  }
  open(res) {
    res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": "no-store" });
    const stream = { res, token: String(this.nextToken++) };
    this.streams.push(stream);
    if (!this.holdHandshake) this.handshake(stream);
  }
  handshake(stream = this.streams.at(-1)) {
    stream.res.write(`h${stream.token}\n`);
  }
  write(bytes) {
    this.streams.at(-1).res.write(bytes);
  }
}

const env = {};
before(async () => {
  env.server = createServer((req, res) => {
    if (req.url === "/__bridge/stream") return env.shell.open(res);
    res.writeHead(200, {
      "Content-Type": "text/html; charset=utf-8",
      "Content-Security-Policy": "default-src 'self'; script-src 'self'; connect-src 'self'",
    });
    res.end("<!doctype html><title>client</title>");
  });
  await new Promise((resolve) => env.server.listen(0, "127.0.0.1", resolve));
  env.url = `http://127.0.0.1:${env.server.address().port}/`;
  env.browser = await launch();
});
after(async () => {
  await env.browser?.close();
  env.server?.closeAllConnections();
  await new Promise((r) => env.server?.close(r));
});

async function openClient(shell) {
  env.shell = shell;
  const context = await env.browser.newContext();
  await context.exposeFunction("__shellPost", (m) => shell.post(m));
  await context.addInitScript({ content: INIT });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(env.url);
  return { context, page, errors };
}

const waitFor = async (what, fn, ms = 5000) => {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
};

describe("the shell client", () => {
  it("calls after the stream's handshake and takes answers from the reply or the stream", async () => {
    const shell = new Shell();
    shell.holdHandshake = true;
    shell.answer = (m) => (m.cmd === "app_info" ? '{"ok":true,"data":{"version":"2"}}' : m.cmd === "plugin:event|listen" ? '{"ok":true,"data":3}' : "~");
    const { context, page, errors } = await openClient(shell);
    try {
      await page.evaluate(() => {
        window.results = {};
        window.__OVIX_SHELL__.invoke("app_info").then((v) => (window.results.now = v));
        window.__OVIX_SHELL__.invoke("later", { n: 1 }).then((v) => (window.results.later = v));
      });
      await page.waitForTimeout(300);
      assert.deepEqual(shell.calls, [], "nothing is posted before the handshake");
      shell.handshake();
      await waitFor("both calls", () => shell.calls.length === 2);
      assert.deepEqual(shell.calls, [
        { cmd: "app_info", id: 1, args: "{}", tok: "7" },
        { cmd: "later", id: 2, args: '{"n":1}', tok: "7" },
      ]);
      // The stream's answer comes in pieces, one of them inside a character.
      const bytes = Buffer.from('a2 {"ok":true,"data":"公园"}\n');
      const cut = bytes.indexOf(Buffer.from("公")) + 1;
      shell.write(bytes.subarray(0, cut));
      await page.waitForTimeout(50);
      shell.write(bytes.subarray(cut));
      await page.waitForFunction(() => window.results.later !== undefined);
      assert.deepEqual(await page.evaluate(() => window.results), { now: { version: "2" }, later: "公园" });

      // Events reach the listeners in order; an answer for no call of this page is ignored.
      await page.evaluate(() => {
        window.seen = [];
        return window.__OVIX_SHELL__.listen("push-x", (e) => window.seen.push([e.event, e.id, e.payload.n]));
      });
      shell.write('epush-x {"n":1}\na99 {"ok":true,"data":0}\nepush-y {"n":0}\nepush-x {"n":2}\n');
      await page.waitForFunction(() => window.seen.length === 2);
      assert.deepEqual(await page.evaluate(() => window.seen), [["push-x", 3, 1], ["push-x", 3, 2]]);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it("sends calls whose arguments it cannot write, naming the member, so that the shell answers them", async () => {
    const shell = new Shell();
    shell.answer = (m) =>
      JSON.stringify(
        m.unwritable
          ? { ok: false, error: `invalid args \`${m.unwritable.key}\` for command \`${m.cmd}\`: ${m.unwritable.reason}` }
          : { ok: true, data: JSON.parse(m.args) },
      );
    const { context, page } = await openClient(shell);
    try {
      const got = await page.evaluate(async () => {
        const cyclic = { slotId: 1 };
        cyclic.self = { back: cyclic };
        const shellHost = window.__OVIX_SHELL__;
        const settle = (p) => p.then((v) => ["ok", v], (e) => ["err", e]);
        return [
          await settle(shellHost.invoke("booking_book", { childName: "a", req: cyclic })),
          await settle(shellHost.invoke("login", { phone: "\ud800" })),
        ];
      });
      assert.equal(got[0][0], "err");
      assert.match(got[0][1], /^invalid args `req` for command `booking_book`: .*circular/s);
      assert.equal(shell.calls[0].args, undefined);
      // A lone surrogate is written as its escape: the shell's reader judges it.
      assert.equal(shell.calls[1].args, '{"phone":"\\ud800"}');
      assert.deepEqual(got[1], ["ok", { phone: "\ud800" }]);
    } finally {
      await context.close();
    }
  });

  it("rejects what an ended stream owed and goes on with a new one", async () => {
    const shell = new Shell();
    shell.answer = (m) => (m.cmd === "plugin:event|listen" ? '{"ok":true,"data":1}' : m.cmd === "now" ? '{"ok":true,"data":"now"}' : "~");
    const { context, page } = await openClient(shell);
    try {
      await page.evaluate(() => {
        window.seen = [];
        return window.__OVIX_SHELL__.listen("push-x", (e) => window.seen.push(e.payload));
      });
      const owed = page.evaluate(() => window.__OVIX_SHELL__.invoke("later").then(() => "resolved", (e) => e));
      await waitFor("the call", () => shell.calls.length === 2);
      shell.streams[0].res.end();
      assert.equal(await owed, "the shell's stream ended");
      await waitFor("a new stream", () => shell.streams.length === 2);
      assert.equal(await page.evaluate(() => window.__OVIX_SHELL__.invoke("now")), "now");
      assert.equal(shell.calls.at(-1).tok, "8");
      shell.write('epush-x "again"\n');
      await page.waitForFunction(() => window.seen.length === 1);
      assert.deepEqual(await page.evaluate(() => window.seen), ["again"]);
    } finally {
      await context.close();
    }
  });
});
