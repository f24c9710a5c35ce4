import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BOOT_ERROR_ID } from "../boot-error";
import { ErrorBoundary } from "../ErrorBoundary";
import { lazyView } from "../lazy-view";

afterEach(cleanup);

const Label = ({ text }: { text: string }) => <p>{text}</p>;

describe("views loaded when first shown", () => {
  it("draws nothing until its module is there, then at once, and a later use draws in its first render", async () => {
    let arrive!: () => void;
    const load = vi.fn(() => new Promise<typeof Label>((r) => (arrive = () => r(Label))));
    const View = lazyView(load);
    const first = render(<View text="概览" />);
    expect(first.container.textContent).toBe("");
    await act(async () => arrive());
    expect(screen.getByText("概览")).toBeTruthy();
    first.unmount();
    render(<View text="设置" />);
    expect(screen.getByText("设置")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("a module that fails to load shows the boot error, and the next use loads it again", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const load = vi.fn().mockRejectedValueOnce(new Error("chunk missing")).mockResolvedValue(Label);
    const View = lazyView<{ text: string }>(load);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const container = document.getElementById("root")!;
    const failed = render(
      <ErrorBoundary>
        <View text="公告" />
      </ErrorBoundary>,
      { container },
    );
    await act(async () => undefined);
    const overlay = document.getElementById(BOOT_ERROR_ID)?.textContent ?? "";
    expect(overlay).toContain("界面启动失败：界面渲染异常");
    expect(overlay).toContain("chunk missing");
    failed.unmount();
    render(<View text="公告" />);
    await act(async () => undefined);
    expect(screen.getByText("公告")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
