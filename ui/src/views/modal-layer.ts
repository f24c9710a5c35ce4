// Open dialogs live directly in the document's body, above the page, in the order they opened.
// Everything but the topmost one is inert: no pointer, no keyboard focus, no text selection.
// The layer also decides where the keyboard focus goes as dialogs come and go, for every dialog.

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

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex]";

// The controls of `root` that Tab stops at, in document order: one radio button per group, and
// nothing disabled, inert, hidden or taken out of the order.
export function tabStops(root: HTMLElement): HTMLElement[] {
  const all = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      el.closest("[inert]") === null &&
      el.getClientRects().length > 0 &&
      getComputedStyle(el).visibility !== "hidden",
  );
  return all.filter((el) => {
    if (!(el instanceof HTMLInputElement) || el.type !== "radio" || !el.name) return true;
    const group = all.filter((o) => o instanceof HTMLInputElement && o.type === "radio" && o.name === el.name);
    const checked = group.find((o) => (o as HTMLInputElement).checked);
    return el === (checked ?? group[0]);
  });
}

// Where the user is: the control last pressed or the element that last took the focus, whichever
// came later; null after a press on nothing; undefined until followUser runs. A dialog opened by a
// press goes back to the control pressed, even when the press did not focus it (WebKit on macOS
// does not focus a clicked button); one that opens by itself goes back to where the user was.
let place: Element | null | undefined;

// Follows the user's presses and focus; called once, before anything can open a dialog. A click
// event comes for keyboard presses of a control too, and before the page's own handlers.
export function followUser(doc: Document = document): void {
  if (place !== undefined) return;
  place = doc.activeElement === doc.body ? null : doc.activeElement;
  const at = (target: EventTarget | null, control: boolean) =>
    target instanceof Element ? (control ? target.closest(FOCUSABLE) : target) : null;
  doc.addEventListener("click", (e) => void (place = at(e.target, true)), true);
  doc.addEventListener("focusin", (e) => void (place = at(e.target, false)), true);
}

// The element a dialog opening now gives the focus back to when it closes.
export const openerNow = (): Element | null => (place === undefined ? document.activeElement : place);

const tryFocus = (el: Element | null | undefined): boolean => {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  el.focus({ preventScroll: true });
  return document.activeElement === el;
};

// The elements the dialogs mark as their start. The mark lives here, not in the DOM, so markup
// that a dialog shows (an announcement, update notes) cannot carry it.
const starts = new Set<Element>();

// A ref for a dialog's own start: its first field or its action.
export function dialogStart(el: Element | null): (() => void) | undefined {
  if (!el) return undefined;
  starts.add(el);
  return () => starts.delete(el);
}

// Where a dialog starts, and where its focus goes when the control holding it goes away: the first
// element it marks with dialogStart that takes the focus (a disabled or hidden one refuses it),
// else its panel.
export function focusDialogStart(dialog: HTMLElement): void {
  const marked = [...starts].filter((el) => dialog.contains(el));
  marked.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  for (const el of marked) if (tryFocus(el)) return;
  tryFocus(dialog.querySelector<HTMLElement>(".modal__panel"));
}

// The heading of the view on screen, which takes the focus when nothing better is left. A view
// re-creates its heading as the text changes (the overview's status title): the focus follows to
// the new one (see keepNear).
export function focusPageHeading(): boolean {
  const heading = document.querySelector<HTMLElement>("main h1") ?? document.querySelector<HTMLElement>("#root h1");
  if (!heading) return false;
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  if (!tryFocus(heading)) return false;
  keepNear(heading);
  return true;
}

export const isTopModal = (dialog: HTMLElement): boolean => open[open.length - 1] === dialog;

// The control the focus went back to can go soon after (a booked slot turns into its badge, a
// cancelled booking leaves its list), and so can the heading: the focus then goes to the view's
// heading, not to the body. Watched until the focus leaves it.
function keepNear(el: HTMLElement): void {
  let frame = 0;
  const check = () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      if (document.activeElement === el && el.isConnected) return;
      changes.disconnect();
      el.removeEventListener("focusout", check);
      const lost = document.activeElement === null || document.activeElement === document.body;
      if (lost && !el.isConnected && open.length === 0) focusPageHeading();
    });
  };
  const changes = new MutationObserver(check);
  changes.observe(document.body, { subtree: true, childList: true });
  el.addEventListener("focusout", check);
}

// A control whose press takes it away without a dialog (a booking cancelled at once leaves its
// list): the focus, still on it or lost while it was disabled, goes to the view's heading, as it
// does when a dialog's opener goes.
export function focusAwayFrom(control: Element): void {
  const at = document.activeElement;
  if (open.length === 0 && (at === null || at === document.body || at === control)) focusPageHeading();
}

// Makes `dialog` the topmost dialog until the returned release is called; the release hands the
// focus back to `opener` (see openerNow) when it can still take it, else to the dialog now on top,
// else to the page's heading.
export function holdModal(dialog: HTMLElement, opener: Element | null = null): () => void {
  open.push(dialog);
  refresh();
  return () => {
    const i = open.indexOf(dialog);
    if (i < 0) return;
    const wasTop = i === open.length - 1;
    open.splice(i, 1);
    refresh();
    if (!wasTop) return;
    const top = open[open.length - 1];
    const usable = opener !== null && opener !== document.body && (!top || top.contains(opener));
    if (usable && opener instanceof HTMLElement && tryFocus(opener)) {
      if (!top) keepNear(opener);
      return;
    }
    if (top) focusDialogStart(top);
    else focusPageHeading();
  };
}
