import type { AppSettings, ColorMode } from "../../lib/records";

export interface MainScreenProps {
  /** The record the settings dialog saved; the root takes its color_mode. */
  onSettingsSaved?: (settings: AppSettings) => void;
  /** A colour mode picked in the settings dialog, shown at once. */
  onColorPreview?: (mode: ColorMode) => void;
}

export function MainScreen(_props: MainScreenProps) {
  return <div className="main-screen" />;
}
