import type { MouseEvent as ReactMouseEvent } from "react";
import { isShellHost } from "../bridge";

const NO_DRAG =
  'button, a, input, textarea, select, label, [role="button"], [role="tab"], [contenteditable="true"], [data-no-drag]';

type ShellWindowModule = typeof import("../shell/window");
let windowModule: Promise<ShellWindowModule> | null = null;

function startDragging(): void {
  windowModule ??= import("../shell/window");
  windowModule
    .then((m) => m.getCurrentWindow().startDragging())
    .catch(() => undefined);
}

function onMouseDown(e: ReactMouseEvent<HTMLElement>): void {
  if (e.button !== 0) return;
  const target = e.target instanceof Element ? e.target : null;
  if (target?.closest(NO_DRAG)) return;
  startDragging();
}

export type DragRegionProps = { onMouseDown?: (e: ReactMouseEvent<HTMLElement>) => void };

// The window's title bar lies over the page, so the sidebar and the login aside move the window.
export function dragRegionProps(): DragRegionProps {
  return isShellHost() ? { onMouseDown } : {};
}
