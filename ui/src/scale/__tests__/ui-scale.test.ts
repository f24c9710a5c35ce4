import { describe, expect, it } from "vitest";
import { createUiScale, parseStoredScale, SCALE_EVENT, SCALE_KEY, type Applier, type ScaleDeps } from "../ui-scale";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

function setup(
  opts: { stored?: string; reduced?: boolean; applier?: Applier; native?: boolean; storageThrows?: boolean } = {},
) {
  const storage = memoryStorage(opts.stored === undefined ? {} : { [SCALE_KEY]: opts.stored });
  const events = new EventTarget();
  const keys = new EventTarget();
  let clock = 0;
  let frames: ((t: number) => void)[] = [];
  const applied: number[] = [];
  let chosen = 0;
  const deps: ScaleDeps = {
    storage: () => {
      if (opts.storageThrows) throw new Error("storage denied");
      return storage;
    },
    events: events as never,
    keyTarget: keys as never,
    raf: (cb) => frames.push(cb),
    cancelRaf: (id) => {
      frames[id - 1] = () => undefined;
    },
    now: () => clock,
    reducedMotion: () => opts.reduced ?? false,
    chooseApplier: async () => {
      chosen++;
      return {
        native: opts.native ?? false,
        apply:
          opts.applier ??
          (async (v) => {
            applied.push(v);
          }),
      };
    },
  };
  const engine = createUiScale(deps);
  const targets: number[] = [];
  events.addEventListener(SCALE_EVENT, (e) => targets.push((e as CustomEvent<number>).detail));
  const settle = async () => {
    for (let i = 0; i < 50; i++) {
      const batch = frames;
      frames = [];
      batch.forEach((f) => f(clock));
      await new Promise((r) => setTimeout(r, 0));
      if (frames.length === 0) break;
    }
  };
  const advance = async (ms: number) => {
    clock += ms;
    await settle();
  };
  const key = (k: string, mods: Partial<KeyboardEventInit> = { metaKey: true }) => {
    const e = new KeyboardEvent("keydown", { key: k, cancelable: true, ...mods });
    keys.dispatchEvent(e);
    return e.defaultPrevented;
  };
  return { engine, storage, applied, targets, settle, advance, key, chosen: () => chosen };
}

describe("stored scale", () => {
  it.each([
    ["1.27", 1.27],
    ["abc", 1],
    ["2", 1.3],
    ["0.5", 0.85],
    [null, 1],
    ["", 1],
    ["1.234", 1.23],
    ["NaN", 1],
    ["Infinity", 1],
  ])("%s reads as %s", (text, value) => {
    expect(parseStoredScale(text)).toBe(value);
  });

  it("unreadable storage gives 1 and a failed write is ignored", () => {
    const t = setup({ storageThrows: true });
    expect(t.engine.readStoredScale()).toBe(1);
    expect(t.engine.setUiScale(1.2, false)).toBe(1.2);
    expect(t.engine.target()).toBe(1.2);
  });
});

describe("setUiScale", () => {
  it.each<[number, string | undefined, number]>([
    [1, undefined, 1],
    [1.2, "1.2", 1.2],
    [1.234, "1.23", 1.23],
    [5, "1.3", 1.3],
    [Number.NaN, undefined, 1],
  ])("%s stores %s and applies %s", async (value, stored, applied) => {
    const t = setup({ stored: "1.1" });
    expect(t.engine.setUiScale(value, false)).toBe(applied);
    expect(t.storage.data.get(SCALE_KEY)).toBe(stored);
    await t.settle();
    expect(t.engine.target()).toBe(applied);
  });

  it("animates over 220 ms with an eased curve and ends exactly on the value", async () => {
    const t = setup();
    t.engine.setUiScale(1.3);
    await t.advance(0);
    await t.advance(110);
    const mid = t.targets[t.targets.length - 1];
    expect(mid).toBeCloseTo(1 + 0.3 * (1 - Math.pow(0.5, 3)), 5);
    await t.advance(200);
    expect(t.targets[t.targets.length - 1]).toBe(1.3);
    expect(t.applied[t.applied.length - 1]).toBe(1.3);
  });

  it("sets at once under reduced motion and for a change below 0.005", async () => {
    const reduced = setup({ reduced: true });
    reduced.engine.setUiScale(1.2);
    expect(reduced.targets).toEqual([1.2]);

    const small = setup();
    small.engine.previewUiScale(1.123);
    small.engine.setUiScale(1.12);
    expect(small.targets).toEqual([1.123, 1.12]);
  });

  it("coalesces per frame: the applier gets only the latest target", async () => {
    const t = setup();
    t.engine.previewUiScale(1.1);
    t.engine.previewUiScale(1.15);
    t.engine.previewUiScale(1.2);
    await t.settle();
    expect(t.applied).toEqual([1.2]);
    expect(t.chosen()).toBe(1);
  });

  it("a failed apply leaves the applied scale and the next change tries again", async () => {
    let fail = true;
    const calls: number[] = [];
    const t = setup({
      native: true,
      applier: async (v) => {
        calls.push(v);
        if (fail) throw new Error("zoom refused");
      },
    });
    t.engine.setUiScale(1.2, false);
    await t.settle();
    expect(t.engine.nativeZoomFactor()).toBe(1);
    fail = false;
    t.engine.setUiScale(1.25, false);
    await t.settle();
    expect(calls).toEqual([1.2, 1.25]);
    expect(t.engine.nativeZoomFactor()).toBe(1.25);
  });
});

describe("shortcuts", () => {
  it.each<[string, string | undefined, Partial<KeyboardEventInit>, string | undefined, boolean]>([
    ["Command +", "1.1", { metaKey: true }, "1.15", true],
    ["Command =", undefined, { metaKey: true }, "1.05", true],
    ["Control +", "1.1", { ctrlKey: true }, "1.15", true],
    ["Command -", "1.1", { metaKey: true }, "1.05", true],
    ["Command _", "0.9", { metaKey: true }, "0.85", true],
    ["Command + at the top", "1.3", { metaKey: true }, "1.3", true],
    ["Command 0", "1.2", { metaKey: true }, undefined, true],
    ["Command Alt +", "1.1", { metaKey: true, altKey: true }, "1.1", false],
    ["plain +", "1.1", {}, "1.1", false],
    ["Command a", "1.1", { metaKey: true }, "1.1", false],
  ])("%s", async (name, stored, mods, expected, prevented) => {
    const t = setup({ stored });
    await t.engine.initUiScale();
    const k = name.split(" ").pop()!;
    const keyName = k === "top" ? "+" : k;
    expect(t.key(keyName, mods)).toBe(prevented);
    expect(t.storage.data.get(SCALE_KEY)).toBe(expected);
  });
});

describe("initUiScale", () => {
  it("applies a stored scale before anything else and records it", async () => {
    const t = setup({ stored: "1.15", native: true });
    await t.engine.initUiScale();
    expect(t.applied).toEqual([1.15]);
    expect(t.engine.nativeZoomFactor()).toBe(1.15);
    expect(t.targets).toEqual([]);
  });

  it("a stored 1 applies nothing and chooses no applier", async () => {
    const t = setup({ stored: "1" });
    await t.engine.initUiScale();
    expect(t.applied).toEqual([]);
    expect(t.chosen()).toBe(0);
  });

  it("a stored scale that fails to apply is ignored, not thrown", async () => {
    const t = setup({
      stored: "1.2",
      applier: async () => {
        throw new Error("zoom refused");
      },
    });
    await expect(t.engine.initUiScale()).resolves.toBeUndefined();
    expect(t.engine.nativeZoomFactor()).toBe(1);
  });
});
