import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import type { AppSettings, ColorMode } from "../lib/records";
import { AppRoot } from "./AppRoot";

const probe = vi.hoisted(() => ({ renders: 0 }));

// The main screen is replaced by a probe that exposes the root's callbacks.
vi.mock("../features/main/MainScreen", () => ({
  MainScreen: (props: { onSettingsSaved?: (s: AppSettings) => void; onColorPreview?: (m: ColorMode) => void }) => (
    probe.renders++,
    <div data-testid="main">
      <button onClick={() => props.onColorPreview?.("light")}>preview light</button>
      <button onClick={() => props.onSettingsSaved?.({ color_mode: "dark" } as AppSettings)}>saved dark</button>
    </div>
  ),
}));

const root = document.documentElement;
let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  root.className = "";
  delete root.dataset.ready;
  delete root.dataset.readyAt;
});
afterEach(() => bridge.uninstall());

const ready = () => waitFor(() => expect(root.dataset.ready).toBe("ok"));

test.each<[string, (b: FakeBridge) => void, string]>([
  ["stored light", (b) => b.answer("get_settings", { color_mode: "light" }), "light"],
  ["stored dark", (b) => b.answer("get_settings", { color_mode: "dark" }), "dark"],
  ["no color_mode in the answer", (b) => b.answer("get_settings", {}), "dark"],
  ["get_settings rejected", (b) => b.reject("get_settings", "store unavailable"), "dark"],
])("%s: one get_settings, theme class, then the ready signal", async (_name, setup, theme) => {
  setup(bridge);
  const before = performance.timeOrigin + performance.now();
  render(<AppRoot />);
  await ready();
  expect(bridge.calls.map((c) => c.cmd)).toEqual(["get_settings"]);
  expect(root.classList.value).toBe(theme);
  expect(Number(root.dataset.readyAt)).toBeGreaterThanOrEqual(before);
  expect(screen.getByTestId("main")).toBeInTheDocument();
});

test("the ready signal waits for get_settings to settle", async () => {
  let answer!: (s: unknown) => void;
  bridge.answer("get_settings", () => new Promise((r) => (answer = r)));
  render(<AppRoot />);
  await new Promise((r) => setTimeout(r, 50));
  expect(root.dataset.ready).toBeUndefined();
  await act(async () => answer({ color_mode: "light" }));
  await ready();
  expect(root.classList.value).toBe("light");
});

test("a colour preview and saved settings change the theme", async () => {
  bridge.answer("get_settings", { color_mode: "dark" });
  render(<AppRoot />);
  await ready();
  await userEvent.click(screen.getByText("preview light"));
  expect(root.classList.value).toBe("light");
  await userEvent.click(screen.getByText("saved dark"));
  expect(root.classList.value).toBe("dark");
  expect(bridge.callsOf("get_settings")).toHaveLength(1);
});

test("a theme change does not draw the main screen again", async () => {
  bridge.answer("get_settings", { color_mode: "light" });
  probe.renders = 0;
  render(<AppRoot />);
  await ready();
  expect(root.classList.value).toBe("light");
  expect(probe.renders).toBe(1);
  await userEvent.click(screen.getByText("saved dark"));
  expect(root.classList.value).toBe("dark");
  expect(probe.renders).toBe(1);
});
