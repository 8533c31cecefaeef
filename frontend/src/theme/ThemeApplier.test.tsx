import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ThemeApplier } from ".";

const root = document.documentElement;
let prefersLight = false;
const matchMedia = vi.fn((query: string) => ({ matches: prefersLight && query === "(prefers-color-scheme: light)", media: query }));

beforeEach(() => {
  prefersLight = false;
  matchMedia.mockClear();
  vi.stubGlobal("matchMedia", matchMedia);
  root.className = "dark light keep";
});

afterEach(() => {
  vi.unstubAllGlobals();
  root.className = "";
});

const themeClasses = () => [...root.classList].filter((c) => c !== "keep");

describe("ThemeApplier", () => {
  it.each([
    { mode: "light", light: false, want: ["light"] },
    { mode: "dark", light: true, want: ["dark"] },
    { mode: "system", light: true, want: ["light"] },
    { mode: "system", light: false, want: ["dark"] },
    { mode: "sepia", light: true, want: ["sepia"] },
    { mode: "", light: true, want: [] },
    { mode: "light dark", light: true, want: [] },
  ])("'$mode' (desktop light=$light) leaves the root with $want", ({ mode, light, want }) => {
    prefersLight = light;
    const { container } = render(<ThemeApplier mode={mode} />);
    expect(container).toBeEmptyDOMElement();
    expect(themeClasses()).toEqual(want);
    expect(root).toHaveClass("keep");
  });

  it("follows each change of mode and drops the class of the previous one", () => {
    const { rerender } = render(<ThemeApplier mode="sepia" />);
    rerender(<ThemeApplier mode="light" />);
    expect(themeClasses()).toEqual(["light"]);
    rerender(<ThemeApplier mode="dark" />);
    expect(themeClasses()).toEqual(["dark"]);
  });

  it("reads the desktop preference only when the mode is set", () => {
    prefersLight = true;
    const { rerender } = render(<ThemeApplier mode="system" />);
    expect(themeClasses()).toEqual(["light"]);
    prefersLight = false;
    rerender(<ThemeApplier mode="system" />);
    expect(themeClasses()).toEqual(["light"]);
    expect(matchMedia).toHaveBeenCalledTimes(1);
    rerender(<ThemeApplier mode="dark" />);
    rerender(<ThemeApplier mode="system" />);
    expect(themeClasses()).toEqual(["dark"]);
  });
});
