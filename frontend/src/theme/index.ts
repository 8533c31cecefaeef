import "./tokens.css";
import "./base.css";

export { resolveColorMode } from "./resolveColorMode";
export { ThemeApplier, applyColorMode } from "./ThemeApplier";
export type { ThemeApplierProps } from "./ThemeApplier";
