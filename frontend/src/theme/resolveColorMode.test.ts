import { afterEach, describe, expect, it, vi } from "vitest";
import { resolveColorMode } from ".";

function preferLight(light: boolean) {
  const matchMedia = vi.fn((query: string) => ({ matches: light && query === "(prefers-color-scheme: light)", media: query }));
  vi.stubGlobal("matchMedia", matchMedia);
  return matchMedia;
}

afterEach(() => vi.unstubAllGlobals());

describe("resolveColorMode", () => {
  it.each([
    { mode: "system", light: true, want: "light" },
    { mode: "system", light: false, want: "dark" },
    { mode: "dark", light: true, want: "dark" },
    { mode: "light", light: false, want: "light" },
    { mode: "sepia", light: true, want: "sepia" },
    { mode: "", light: true, want: "" },
    { mode: "System", light: true, want: "System" },
  ])("$mode on a desktop preferring light=$light gives '$want'", ({ mode, light, want }) => {
    preferLight(light);
    expect(resolveColorMode(mode)).toBe(want);
  });

  it("treats a web view without media queries as dark", () => {
    vi.stubGlobal("matchMedia", undefined);
    expect(resolveColorMode("system")).toBe("dark");
  });
});
