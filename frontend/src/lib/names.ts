// File names and paths as the page shows them. A name may hold bidirectional
// formatting characters: invisible, yet they reorder the text they sit in, so
// "Invoice\u202Efdp.2001.mkv" would read "Invoicevkm.1002.pdf". The display
// form shows each of them as a visible mark instead; the name itself (the
// path sent back to the back end, search, keys) is never changed.

/** Embeddings, overrides, isolates and the directional marks. */
const BIDI_CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/u;
const BIDI_CONTROLS = new RegExp(BIDI_CONTROL.source, "gu");

/** The mark shown for one control character: "<U+202E>". */
export function controlMark(control: string): string {
  const hex = (control.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0");
  return `<U+${hex}>`;
}

export function hasBidiControls(text: string): boolean {
  return BIDI_CONTROL.test(text);
}

/** The text with every bidirectional control replaced by its visible mark (for titles and tooltips). */
export function displayName(text: string): string {
  return text.replace(BIDI_CONTROLS, controlMark);
}

export interface NamePart {
  /** The text to show: a run of the name, or a control's mark. */
  text: string;
  /** Whether this part stands for a control character. */
  control: boolean;
}

/** The display form in runs, so that the marks can be drawn apart from the name's own characters. */
export function displayParts(text: string): NamePart[] {
  const parts: NamePart[] = [];
  let start = 0;
  for (const match of text.matchAll(BIDI_CONTROLS)) {
    const at = match.index;
    if (at > start) parts.push({ text: text.slice(start, at), control: false });
    parts.push({ text: controlMark(match[0]), control: true });
    start = at + match[0].length;
  }
  if (start < text.length || parts.length === 0) parts.push({ text: text.slice(start), control: false });
  return parts;
}
