import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { initialDownload, initialUpdateState } from "../../bridge";
import type { BridgeResult, Diagnostics, NetworkSample, UpdateState } from "../../bridge/types";
import { createFakeBridge } from "../../test/fake-bridge";
import { useBusy } from "../run-busy";
import { useDownload } from "../state/use-download";
import { initialStatus, useOptimizer } from "../state/use-optimizer";
import { useSessionEvents } from "../state/use-session-events";
import { useSignInLoad } from "../state/use-sign-in-load";
import { useUpdate } from "../state/use-update";

afterEach(cleanup);

const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

describe("optimizer state", () => {
  const sample = (at: string): NetworkSample => ({
    at, latencyMs: 10, lossPct: 0, jitterMs: 1, target: "t:1", attempts: 1, succeeded: 1,
  });

  it("every status event replaces the status; only a new sample joins the history", () => {
    const fake = createFakeBridge();
    const { result } = renderHook(() => useOptimizer(fake.bridge, useBusy().runBusy));
    act(() => {
      fake.emit("push-status", { ...initialStatus, state: "running", sample: sample("a") });
      fake.emit("push-status", { ...initialStatus, state: "running", sample: sample("a") });
      fake.emit("push-status", { ...initialStatus, state: "stopping", sample: null });
      fake.emit("push-status", { ...initialStatus, state: "idle", sample: sample("b") });
    });
    expect(result.current.history.map((s) => s.at)).toEqual(["a", "b"]);
    expect(result.current.status.state).toBe("idle");
  });
});

describe("handlers handed to the area hooks", () => {
  it("are read when the event comes: a new one at each render neither subscribes again nor is missed", () => {
    const fake = createFakeBridge();
    const seen: string[] = [];
    const { rerender } = renderHook(
      ({ tag }) => {
        useDownload(fake.bridge, () => seen.push(`done ${tag}`));
        useSessionEvents(fake.bridge, {
          ended: (notice) => seen.push(`ended ${notice.code} ${tag}`),
          refresh: () => seen.push(`refresh ${tag}`),
        });
      },
      { initialProps: { tag: 1 } },
    );
    rerender({ tag: 2 });
    act(() => {
      fake.emit("push-download", { ...initialDownload, status: "downloading" });
      fake.emit("push-download", { ...initialDownload, status: "done" });
      fake.emit("session-ended", { code: "blocked", message: "x" });
      fake.emit("remote-refresh");
    });
    expect(seen).toEqual(["done 2", "ended blocked 2", "refresh 2"]);
    for (const event of ["push-download", "session-ended", "remote-refresh"] as const) {
      expect(fake.listenerCount(event), event).toBe(1);
    }
    expect(fake.called("getDownload")).toBe(1);
  });
});

describe("loading after sign-in", () => {
  it("stores the four answers together, and none that come after a sign-out", async () => {
    const gates: ((r: BridgeResult<Diagnostics>) => void)[] = [];
    const fake = createFakeBridge({
      getDiagnostics: () => new Promise<BridgeResult<Diagnostics>>((resolve) => gates.push(resolve)),
    });
    const stored: string[] = [];
    const targets = {
      appInfo: () => stored.push("appInfo"),
      status: () => stored.push("status"),
      update: () => () => {
        stored.push("update");
      },
      diag: () => stored.push("diag"),
    };
    const { rerender } = renderHook(({ loggedIn }) => useSignInLoad(fake.bridge, loggedIn, targets), {
      initialProps: { loggedIn: true },
    });
    await flush();
    // Three have answered; nothing is stored before the fourth.
    expect(stored).toEqual([]);
    expect(fake.called("probe")).toBe(1);
    const diag: Diagnostics = {
      gameInstalled: true, gamePath: null, apiBase: "x", userDataPath: "/d", adapterId: "mock", realOptimization: false,
    };
    await act(async () => gates[0]({ ok: true, data: diag }));
    expect(stored).toEqual(["appInfo", "status", "update", "diag"]);

    rerender({ loggedIn: false });
    rerender({ loggedIn: true });
    rerender({ loggedIn: false });
    await act(async () => gates[1]({ ok: true, data: diag }));
    expect(stored).toHaveLength(4);
    expect(fake.called("probe")).toBe(2);
  });

  const offer: UpdateState = { ...initialUpdateState, status: "available", version: "2.1.0" };
  it.each<[string, UpdateState | null, UpdateState["status"]]>([
    ["nothing newer came meanwhile", null, "none"],
    // A check that finished first would otherwise lose its offer to the older answer.
    ["an offer came meanwhile", offer, "available"],
  ])("stores the update state it asked for when %s", async (_n, meanwhile, shown) => {
    const gates: ((r: BridgeResult<Diagnostics>) => void)[] = [];
    const fake = createFakeBridge({
      getUpdateState: async () => ({ ok: true, data: { ...initialUpdateState, status: "none" } }),
      getDiagnostics: () => new Promise<BridgeResult<Diagnostics>>((resolve) => gates.push(resolve)),
    });
    const { result } = renderHook(() => {
      const update = useUpdate(fake.bridge, useBusy().runBusy, "", true);
      const ignore = () => undefined;
      useSignInLoad(fake.bridge, true, { appInfo: ignore, status: ignore, update: update.snapshot, diag: ignore });
      return update;
    });
    await flush();
    if (meanwhile) act(() => fake.emit("update", meanwhile));
    await act(async () => gates[0]({ ok: false, error: "x" }));
    expect(result.current.update.status).toBe(shown);
  });
});
