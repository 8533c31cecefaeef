const LIGHT_QUERY = "(prefers-color-scheme: light)";

function prefersLight(): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return false;
  return window.matchMedia(LIGHT_QUERY).matches;
}

/** "system" becomes "light" or "dark" after the web view's preference, read now; any other value is returned as it is. */
export function resolveColorMode(mode: string): string {
  if (mode === "system") return prefersLight() ? "light" : "dark";
  return mode;
}
