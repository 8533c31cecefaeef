import { useCallback, useEffect, useMemo, useRef, useState } from "react";
// The theme's tokens and base rules first, so the kit's and screens' rules follow them.
import { ThemeApplier } from "../theme";
import { MainScreen } from "../features/main/MainScreen";
import { getSettings } from "../lib/commands";
import type { AppSettings, ColorMode } from "../lib/records";
import { ErrorBoundary } from "./ErrorBoundary";
import "./app.css";

/** Marks the page ready for tests and the start-up benchmark, once painted. */
function signalReady() {
  requestAnimationFrame(() => {
    const root = document.documentElement;
    root.dataset.readyAt = String(performance.timeOrigin + performance.now());
    root.dataset.ready = "ok";
  });
}

export function AppRoot() {
  // Any stored text is kept; the theme shows dark for all but "light" and "system".
  const [colorMode, setColorMode] = useState<string>("dark");
  const [settled, setSettled] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    getSettings().then(
      (settings) => {
        setColorMode(settings?.color_mode ?? "dark");
        setSettled(true);
      },
      () => setSettled(true),
    );
  }, []);

  useEffect(() => {
    if (settled) signalReady();
  }, [settled]);

  const onSettingsSaved = useCallback((settings: AppSettings) => setColorMode(settings.color_mode), []);
  const onColorPreview = useCallback((mode: ColorMode) => setColorMode(mode), []);

  // The same element on every render, so a theme change does not redraw the screen.
  const screen = useMemo(
    () => (
      <ErrorBoundary>
        <MainScreen onSettingsSaved={onSettingsSaved} onColorPreview={onColorPreview} />
      </ErrorBoundary>
    ),
    [onSettingsSaved, onColorPreview],
  );

  return (
    <div className="app-root">
      <ThemeApplier mode={colorMode} />
      {screen}
    </div>
  );
}
