import { describe, expect, it } from "vitest";
import { getBridge, isPreviewHost, isShellHost, MISSING_SHELL_TEXT, selectBridgeKind, type HostEnv } from "..";
import type { AppBridge } from "../types";
import { createFakeShell } from "./fake-shell";

const shell = createFakeShell().host;
const ovix = {} as AppBridge;

describe("bridge selection", () => {
  const cases: [string, HostEnv, ReturnType<typeof selectBridgeKind> | "throws"][] = [
    ["own scheme with the shell's global", { protocol: "ovix:", shell, ovix: undefined }, "shell"],
    ["own scheme, shell and host object", { protocol: "ovix:", shell, ovix }, "shell"],
    ["own scheme without the shell's global", { protocol: "ovix:", shell: undefined, ovix: undefined }, "throws"],
    ["own scheme with only a host object", { protocol: "ovix:", shell: undefined, ovix }, "throws"],
    ["own scheme with a broken global", { protocol: "ovix:", shell: {} as never, ovix: undefined }, "throws"],
    ["http with a stray shell global", { protocol: "http:", shell, ovix: undefined }, "preview"],
    ["http with a host object", { protocol: "http:", shell: undefined, ovix }, "host"],
    ["plain browser", { protocol: "https:", shell: undefined, ovix: undefined }, "preview"],
    ["file page", { protocol: "file:", shell: undefined, ovix: undefined }, "preview"],
  ];
  it.each(cases)("%s", (_name, env, expected) => {
    if (expected === "throws") expect(() => selectBridgeKind(env)).toThrow(MISSING_SHELL_TEXT);
    else expect(selectBridgeKind(env)).toBe(expected);
  });

  it("isShellHost only on our scheme with the global", () => {
    expect(isShellHost({ protocol: "ovix:", shell, ovix: undefined })).toBe(true);
    expect(isShellHost({ protocol: "http:", shell, ovix: undefined })).toBe(false);
    expect(isShellHost({ protocol: "ovix:", shell: undefined, ovix: undefined })).toBe(false);
  });

  it("isPreviewHost when neither object is present", () => {
    expect(isPreviewHost({ protocol: "http:", shell: undefined, ovix: undefined })).toBe(true);
    expect(isPreviewHost({ protocol: "http:", shell: undefined, ovix })).toBe(false);
    expect(isPreviewHost({ protocol: "ovix:", shell, ovix: undefined })).toBe(false);
  });

  it("getBridge answers one bridge for the page", () => {
    const first = getBridge();
    expect(getBridge()).toBe(first);
    expect(typeof first.getSession).toBe("function");
  });
});
