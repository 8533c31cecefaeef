// Keeps the keyboard focus inside the topmost open dialog. The elements that
// take the focus are looked up anew on every Tab, so content that changes while
// the dialog is open (disabled buttons, windowed lists, tabs) is followed.

const CANDIDATES = [
  "a[href]",
  "area[href]",
  "button",
  "input:not([type='hidden'])",
  "select",
  "textarea",
  "iframe",
  "audio[controls]",
  "video[controls]",
  "summary",
  "[contenteditable]:not([contenteditable='false'])",
  "[tabindex]",
].join(",");

function shown(el: HTMLElement, root: HTMLElement): boolean {
  if (typeof el.checkVisibility === "function") return el.checkVisibility({ visibilityProperty: true });
  // Without checkVisibility (the test DOM): no hidden ancestor up to the root.
  if (getComputedStyle(el).visibility === "hidden") return false;
  for (let node: HTMLElement | null = el; node && node !== root.parentElement; node = node.parentElement) {
    if (node.hidden || getComputedStyle(node).display === "none") return false;
  }
  return true;
}

/** The elements in `root` that Tab visits, in the order it visits them. */
export function tabbableIn(root: HTMLElement): HTMLElement[] {
  const found: HTMLElement[] = [];
  for (const el of root.querySelectorAll<HTMLElement>(CANDIDATES)) {
    if (el.tabIndex < 0) continue;
    if (el.matches(":disabled") || el.closest("[inert]")) continue;
    if (!shown(el, root)) continue;
    found.push(el);
  }
  // Positive tab indices come first, in ascending order; the rest keep document order.
  const positive = found.filter((el) => el.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex);
  return positive.length ? [...positive, ...found.filter((el) => el.tabIndex === 0)] : found;
}

function follows(a: Node, b: Node): boolean {
  return (b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

/** Where Tab (or Shift+Tab) goes from `current` inside `root`, wrapping at either end. */
export function nextTabStop(root: HTMLElement, current: Element | null, backwards: boolean): HTMLElement {
  const stops = tabbableIn(root);
  if (stops.length === 0) return root;
  const at = current ? stops.indexOf(current as HTMLElement) : -1;
  if (at >= 0) return stops[(at + (backwards ? stops.length - 1 : 1)) % stops.length];
  if (current && current !== root && root.contains(current)) {
    // A focused element Tab does not visit (the panel, a removed stop's neighbour): go on from its place.
    if (backwards) {
      for (let i = stops.length - 1; i >= 0; i--) if (follows(current, stops[i])) return stops[i];
      return stops[stops.length - 1];
    }
    return stops.find((el) => follows(el, current)) ?? stops[0];
  }
  // From outside the dialog (or the panel itself) Tab enters at the start, Shift+Tab at the end.
  return backwards ? stops[stops.length - 1] : stops[0];
}

// Open dialogs' panels; the topmost is the one latest in the document.
const openPanels = new Set<HTMLElement>();

function topmost(): HTMLElement | null {
  let top: HTMLElement | null = null;
  for (const panel of openPanels) if (!top || follows(panel, top)) top = panel;
  return top;
}

function onKeyDown(event: KeyboardEvent) {
  // WebKitGTK can report Shift+Tab (the keyval ISO_Left_Tab) with the key "Unidentified"; the code is still Tab.
  const tab = event.key === "Tab" || event.code === "Tab";
  if (!tab || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
  const panel = topmost();
  if (!panel) return;
  event.preventDefault();
  nextTabStop(panel, document.activeElement, event.shiftKey).focus();
}

/** Traps Tab inside `panel` while it is the topmost open dialog; returns the release. */
export function trapFocus(panel: HTMLElement): () => void {
  if (openPanels.size === 0) document.addEventListener("keydown", onKeyDown);
  openPanels.add(panel);
  return () => {
    openPanels.delete(panel);
    if (openPanels.size === 0) document.removeEventListener("keydown", onKeyDown);
  };
}
