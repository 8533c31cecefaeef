import { vi } from "vitest";

/**
 * How long a test waits for a condition before it fails. Every wait ends as
 * soon as its condition holds, so the bound only comes into play on a slow or
 * loaded machine, where one jsdom role query alone can take seconds.
 */
export const WAIT_MS = 15_000;

/** vi.waitFor with WAIT_MS (its own default is 1 s and has no global setting). */
export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: WAIT_MS });
}
