/** Colour names the tiles, segments and spinners take, and the token each reads. */
export const TONE_COLORS = {
  accent: "var(--color-accent)",
  success: "var(--color-success)",
  warning: "var(--color-warning)",
  danger: "var(--color-danger)",
  secondary: "var(--color-text-secondary)",
  muted: "var(--color-text-muted)",
} as const;

export type ToneColor = keyof typeof TONE_COLORS;

export function toneColor(color: string): string {
  return (TONE_COLORS as Record<string, string>)[color] ?? color;
}
