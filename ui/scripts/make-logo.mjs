// Draws the brand logo (PNG with alpha, 1568 x 375) in headless chromium. Run once; the result is
// committed as src/assets/logo.png.
import { chromium } from "playwright-core";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
const [name, latin] = process.argv.slice(2);
if (!name || !latin) throw new Error("usage: make-logo.mjs <chinese name> <latin name>");
const esc = (s) => s.replace(/[&<>]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[c]);

const html = `<!doctype html><html><head><style>
html,body{margin:0;background:transparent}
.logo{width:1568px;height:375px;display:flex;align-items:center;gap:44px;box-sizing:border-box;padding:0 8px}
.mark{position:relative;width:310px;height:375px;flex:none}
.bar{position:absolute;bottom:30px;width:58px;background:#024ad8;transform:skewX(-20deg);border-radius:6px}
.b1{left:76px;height:315px}.b2{left:160px;height:235px;opacity:.75}.b3{left:244px;height:155px;opacity:.5}
.words{display:flex;flex-direction:column;gap:14px}
.cn{font:600 212px/1 "Noto Sans CJK SC",sans-serif;color:#1a1a1a;letter-spacing:10px}
.en{font:600 70px/1 "DejaVu Sans",sans-serif;color:#024ad8;letter-spacing:9px}
</style></head><body><div class="logo"><div class="mark"><div class="bar b1"></div><div class="bar b2"></div><div class="bar b3"></div></div>
<div class="words"><div class="cn">${esc(name)}</div><div class="en">${esc(latin)}</div></div></div></body></html>`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
const page = await browser.newPage({ viewport: { width: 1568, height: 375 } });
await page.setContent(html);
await page.screenshot({ path: join(here, "../src/assets/logo.png"), omitBackground: true });
await browser.close();
