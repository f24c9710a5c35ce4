import { describe, expect, it } from "vitest";
import { createFakeShell } from "../../bridge/__tests__/fake-shell";
import { getCurrentWindow } from "../../shell/window";
import { chooseApplier } from "..";

describe("choosing the applier", () => {
  it.each([
    ["outside the shell", undefined, false],
    ["native zoom supported", { ok: true as const, data: true }, true],
    ["native zoom not supported", { ok: true as const, data: false }, false],
    ["the query refused", { ok: false as const, error: "Command native_zoom_supported not allowed by ACL" }, false],
  ])("%s", async (_n, answer, native) => {
    const fake = createFakeShell();
    if (answer) fake.answer("native_zoom_supported", answer);
    // jsdom knows no zoom property, so the root records what it is given.
    const zoom: (string | null)[] = [];
    const root = {
      style: {
        setProperty: (name: string, v: string) => name === "zoom" && zoom.push(v),
        removeProperty: (name: string) => name === "zoom" && zoom.push(null),
      },
    } as unknown as HTMLElement;
    const choice = await chooseApplier(answer ? fake.host : undefined, root);
    expect(choice.native).toBe(native);
    await choice.apply(1.15);
    if (native) {
      expect(fake.calls.at(-1)).toEqual({ cmd: "plugin:webview|set_webview_zoom", args: { value: 1.15 } });
      expect(zoom).toEqual([]);
    } else {
      await choice.apply(1);
      expect(zoom).toEqual(["1.15", null]);
      expect(fake.calls.filter((c) => c.cmd.startsWith("plugin:"))).toEqual([]);
    }
  });

  it("a failed zoom call rejects, so the engine keeps the applied scale", async () => {
    const fake = createFakeShell();
    fake.answer("native_zoom_supported", { ok: true, data: true });
    fake.answer("plugin:webview|set_webview_zoom", { ok: false, error: "invalid args `value`" });
    const choice = await chooseApplier(fake.host, document.createElement("html"));
    await expect(choice.apply(1.2)).rejects.toBe("invalid args `value`");
  });

  it("the window helper starts dragging through the shell", async () => {
    const fake = createFakeShell();
    await getCurrentWindow(fake.host).startDragging();
    expect(fake.calls).toEqual([{ cmd: "plugin:window|start_dragging", args: {} }]);
  });
});
