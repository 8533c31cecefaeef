import { useLayoutEffect } from "react";
import { resolveColorMode } from "./resolveColorMode";

export interface ThemeApplierProps {
  /** The colour mode of the settings: "dark", "light" or "system"; any other text shows the dark theme. */
  mode: string;
}

// A class token must be non-empty and free of white space, or classList.add throws.
const CLASS_TOKEN = /^[^\t\n\f\r ]+$/;

// The class last added per root, so that an unknown mode's class does not linger after a change.
const applied = new WeakMap<HTMLElement, string>();

/** Puts the resolved colour mode on the root element as its only theme class. */
export function applyColorMode(mode: string, root: HTMLElement = document.documentElement): string {
  const resolved = resolveColorMode(typeof mode === "string" ? mode : "");
  const previous = applied.get(root);
  if (previous !== undefined) root.classList.remove(previous);
  root.classList.remove("light", "dark");
  applied.delete(root);
  if (CLASS_TOKEN.test(resolved)) {
    root.classList.add(resolved);
    applied.set(root, resolved);
  }
  return resolved;
}

/** Draws nothing; applies the colour mode once at start and whenever it changes. */
export function ThemeApplier({ mode }: ThemeApplierProps) {
  useLayoutEffect(() => {
    applyColorMode(mode);
  }, [mode]);
  return null;
}
