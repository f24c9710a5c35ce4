import type { KeyboardEvent } from "react";

// A tab list's keys: Left and Right step (wrapping round), Home and End go to the ends. Answers
// the tab to choose among `tabs` (in their order), or null for any other key.
export function tabKeyTarget<T>(key: string, tabs: readonly T[], current: T): T | null {
  const n = tabs.length;
  const i = tabs.indexOf(current);
  if (n === 0 || i < 0) return null;
  if (key === "ArrowRight") return tabs[(i + 1) % n];
  if (key === "ArrowLeft") return tabs[(i - 1 + n) % n];
  if (key === "Home") return tabs[0];
  if (key === "End") return tabs[n - 1];
  return null;
}

// The key handler of one tab in a list of buttons: chooses the tab the key names and moves the
// focus to it (the list's children stand in the order of `tabs`).
export function onTabKey<T>(
  e: KeyboardEvent<HTMLElement>,
  tabs: readonly T[],
  current: T,
  choose: (tab: T) => void,
  all: readonly T[] = tabs,
) {
  const next = tabKeyTarget(e.key, tabs, current);
  if (next === null) return;
  e.preventDefault();
  const button = e.currentTarget.parentElement?.children[all.indexOf(next)] as HTMLElement | undefined;
  button?.focus({ preventScroll: true });
  choose(next);
}
