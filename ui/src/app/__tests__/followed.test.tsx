import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultRemoteConfig } from "../../bridge/constants";
import type { BridgeResult, RemoteConfig } from "../../bridge/types";
import { createFakeBridge } from "../../test/fake-bridge";
import { useFollowed, type Source } from "../state/use-followed";

afterEach(cleanup);

const config = (message: string): RemoteConfig => ({ ...defaultRemoteConfig, maintenance: { enabled: true, message } });
const source: Source<RemoteConfig> = { get: (b) => b.getRemoteConfig(), follow: (b, on) => b.onRemoteConfig(on) };

// A bridge whose configuration queries wait until the test answers them, in any order.
function gatedBridge() {
  const answers: ((r: BridgeResult<RemoteConfig>) => void)[] = [];
  const fake = createFakeBridge({
    getRemoteConfig: () => new Promise<BridgeResult<RemoteConfig>>((resolve) => answers.push(resolve)),
  });
  const answer = (i: number, r: BridgeResult<RemoteConfig>) => act(async () => answers[i](r));
  return { ...fake, answer };
}

function follow(fake: ReturnType<typeof gatedBridge>) {
  const heard: string[] = [];
  const hook = renderHook(
    ({ bridge }) => useFollowed(bridge, source, config("initial"), (c) => heard.push(c.maintenance.message)),
    { initialProps: { bridge: fake.bridge } },
  );
  const shown = () => hook.result.current.value.maintenance.message;
  return { ...hook, heard, shown };
}

describe("a value followed while mounted", () => {
  it("takes the query's answer, then every event", async () => {
    const fake = gatedBridge();
    const { heard, shown } = follow(fake);
    expect(shown()).toBe("initial");
    await fake.answer(0, { ok: true, data: config("answer") });
    expect(shown()).toBe("answer");
    act(() => fake.emit("remote-config", config("event")));
    expect(shown()).toBe("event");
    expect(heard).toEqual(["event"]);
  });

  it.each<[string, BridgeResult<RemoteConfig>]>([
    ["an event that came before the answer wins over it", { ok: true, data: config("older answer") }],
    ["a failed query leaves the value as it is", { ok: false, error: "网络错误" }],
  ])("%s", async (_case, late) => {
    const fake = gatedBridge();
    const { shown } = follow(fake);
    act(() => fake.emit("remote-config", config("event")));
    await fake.answer(0, late);
    expect(shown()).toBe("event");
  });

  it("a failed query before any event keeps the initial value", async () => {
    const fake = gatedBridge();
    const { shown } = follow(fake);
    await fake.answer(0, { ok: false, error: "网络错误" });
    expect(shown()).toBe("initial");
  });

  it("drops what the old bridge answers once the bridge changed, and stops listening at unmount", async () => {
    const first = gatedBridge();
    const second = gatedBridge();
    const { rerender, unmount, shown } = follow(first);
    rerender({ bridge: second.bridge });
    expect(first.listenerCount("remote-config")).toBe(0);
    await second.answer(0, { ok: true, data: config("second") });
    await first.answer(0, { ok: true, data: config("first, late") });
    expect(shown()).toBe("second");

    unmount();
    expect(second.listenerCount("remote-config")).toBe(0);
  });

  it("a reload's answer is dropped by an event meanwhile or by its own cancel", async () => {
    const fake = gatedBridge();
    const { result, shown } = follow(fake);
    await fake.answer(0, { ok: true, data: config("answer") });

    act(() => void result.current.reload());
    act(() => fake.emit("remote-config", config("event")));
    await fake.answer(1, { ok: true, data: config("reload before the event") });
    expect(shown()).toBe("event");

    let cancel = () => undefined as void;
    act(() => void (cancel = result.current.reload()));
    cancel();
    await fake.answer(2, { ok: true, data: config("cancelled reload") });
    expect(shown()).toBe("event");

    act(() => void result.current.reload());
    await fake.answer(3, { ok: true, data: config("reload") });
    expect(shown()).toBe("reload");
  });
});
