// The shell's invoke bridge: a user script defines
// window.__ZVN_INTERNALS__.invoke(cmd, args) before any page script runs.

export type InvokeArgs = Record<string, unknown>;
export type InvokeFn = (cmd: string, args?: InvokeArgs) => Promise<unknown>;

interface BridgeHost {
  __ZVN_INTERNALS__?: { invoke?: InvokeFn };
}

export const BRIDGE_MISSING = "The back-end bridge is not available";

function findInvoke(): InvokeFn | undefined {
  const host = globalThis as unknown as BridgeHost;
  const invoke = host.__ZVN_INTERNALS__?.invoke;
  return typeof invoke === "function" ? invoke : undefined;
}

/** Sends one call; a key whose value is undefined is left out of the JSON. */
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const fn = findInvoke();
  if (!fn) return Promise.reject(`${BRIDGE_MISSING} (${cmd})`);
  let pending: Promise<unknown>;
  try {
    pending = fn(cmd, withoutUndefined(args));
  } catch (error) {
    return Promise.reject(errorText(error));
  }
  return Promise.resolve(pending).then(
    (answer) => answer as T,
    (error: unknown) => Promise.reject(errorText(error)),
  );
}

function withoutUndefined(args: InvokeArgs): InvokeArgs {
  const out: InvokeArgs = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

/** The rejection value as the page shows it: converted to text, unchanged. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
