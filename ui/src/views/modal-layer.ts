// Open dialogs live directly in the document's body, above the page, in the order they opened.
// Everything but the topmost one is inert: no pointer, no keyboard focus, no text selection.

const open: HTMLElement[] = [];
const madeInert = new Set<Element>();

function refresh(): void {
  for (const el of madeInert) el.removeAttribute("inert");
  madeInert.clear();
  const top = open[open.length - 1];
  if (!top) return;
  for (const el of document.body.children) {
    if (el === top || el.hasAttribute("inert")) continue;
    el.setAttribute("inert", "");
    madeInert.add(el);
  }
}

// Makes `dialog` the topmost dialog until the returned release is called.
export function holdModal(dialog: HTMLElement): () => void {
  open.push(dialog);
  refresh();
  return () => {
    const i = open.indexOf(dialog);
    if (i >= 0) open.splice(i, 1);
    refresh();
  };
}

export const modalOpen = (): boolean => open.length > 0;
