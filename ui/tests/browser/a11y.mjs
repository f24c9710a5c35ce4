// The accessibility scan: axe-core run in the page under test, failing on every serious or critical
// finding. Colour contrast is the one exception, and only for the pairs of the stylesheet's own
// colour tokens listed here: the design keeps them as they are.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// Foreground on background, as axe reports them, with the tokens they come from.
export const TOKEN_PAIRS = new Map([
  ["#296ef9 on #1a1a1a", "--c-primary-bright on --c-ink (the announcement banner's link)"],
]);

const IMPACTS = new Set(["serious", "critical"]);

function contrastPair(node) {
  const data = [...node.any, ...node.all, ...node.none].map((c) => c.data).find((d) => d && d.fgColor);
  return data ? `${data.fgColor} on ${data.bgColor}` : "unknown colours";
}

// Findings that count, one line each.
export async function accessibilityFindings(page) {
  // Evaluated over the debugging protocol, which the page's content security policy does not govern.
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), any: n.any, all: n.all, none: n.none })),
    }));
  });
  const out = [];
  for (const v of violations) {
    if (!IMPACTS.has(v.impact)) continue;
    for (const node of v.nodes) {
      if (v.id === "color-contrast" && TOKEN_PAIRS.has(contrastPair(node))) continue;
      out.push(`${v.id} (${v.impact}) at ${node.target}${v.id === "color-contrast" ? `: ${contrastPair(node)}` : ""}`);
    }
  }
  return out;
}

export async function assertAccessible(page, what) {
  assert.deepEqual(await accessibilityFindings(page), [], `${what}: accessibility findings`);
}
