// A stand-in for the shell's invoke bridge in tests: records every call and
// answers from a table of values or functions. A function may throw or return
// a rejected promise to make the call fail; an Error thrown is passed on as is.
import type { InvokeArgs, InvokeFn } from "../lib/bridge";

export interface FakeCall {
  cmd: string;
  args: InvokeArgs;
}

export type FakeAnswer = unknown | ((args: InvokeArgs, cmd: string) => unknown);

export interface FakeBridge {
  calls: FakeCall[];
  /** The calls of one command, in order. */
  callsOf(cmd: string): FakeCall[];
  /** Sets or replaces the answer of one command. */
  answer(cmd: string, value: FakeAnswer): void;
  /** Makes one command reject with this value. */
  reject(cmd: string, error: unknown): void;
  uninstall(): void;
}

interface Host {
  __ZVN_INTERNALS__?: { invoke: InvokeFn };
}

/** A call with no entry rejects like the shell does: "Command {name} not found". */
export function installFakeBridge(table: Record<string, FakeAnswer> = {}): FakeBridge {
  const answers = new Map<string, FakeAnswer>(Object.entries(table));
  const rejections = new Map<string, unknown>();
  const calls: FakeCall[] = [];
  const host = globalThis as unknown as Host;
  const previous = host.__ZVN_INTERNALS__;

  const invoke: InvokeFn = (cmd, args = {}) => {
    // A copy as sent (undefined keys kept, so tests can see they were left out).
    const sent = structuredClone(args);
    calls.push({ cmd, args: sent });
    if (rejections.has(cmd)) return Promise.reject(rejections.get(cmd));
    if (!answers.has(cmd)) return Promise.reject(`Command ${cmd} not found`);
    const entry = answers.get(cmd);
    try {
      const value = typeof entry === "function" ? (entry as (a: InvokeArgs, c: string) => unknown)(sent, cmd) : entry;
      return Promise.resolve(value);
    } catch (error) {
      return Promise.reject(error);
    }
  };
  host.__ZVN_INTERNALS__ = { invoke };

  return {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    answer: (cmd, value) => {
      rejections.delete(cmd);
      answers.set(cmd, value);
    },
    reject: (cmd, error) => {
      rejections.set(cmd, error);
    },
    uninstall: () => {
      if (previous) host.__ZVN_INTERNALS__ = previous;
      else delete host.__ZVN_INTERNALS__;
    },
  };
}
