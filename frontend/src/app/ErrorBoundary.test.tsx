import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { ErrorBoundary } from "./ErrorBoundary";

let bridge: FakeBridge;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  bridge = installFakeBridge({ capture_exception: null });
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  bridge.uninstall();
  consoleError.mockRestore();
});

const failures = { left: 0 };

// Throws while failures are left; counts its clicks in local state.
function Flaky() {
  const [clicks, setClicks] = useState(0);
  if (failures.left > 0) {
    failures.left -= 1;
    throw new Error("render exploded");
  }
  return <button onClick={() => setClicks((n) => n + 1)}>clicks {clicks}</button>;
}

test("children draw as usual while nothing fails", () => {
  failures.left = 0;
  render(<ErrorBoundary><Flaky /></ErrorBoundary>);
  expect(screen.getByText("clicks 0")).toBeInTheDocument();
  expect(bridge.calls).toEqual([]);
});

test("a failure is logged, reported and replaced by the fallback; Try again mounts afresh", async () => {
  failures.left = 0;
  const { rerender } = render(<ErrorBoundary><Flaky /></ErrorBoundary>);
  await userEvent.click(screen.getByText("clicks 0"));
  expect(screen.getByText("clicks 1")).toBeInTheDocument();

  // React retries a failed render once, so let both attempts fail.
  failures.left = 2;
  rerender(<ErrorBoundary><Flaky /></ErrorBoundary>);
  expect(await screen.findByText("Something went wrong")).toBeInTheDocument();
  expect(screen.getByText("render exploded")).toBeInTheDocument();

  const tagged = consoleError.mock.calls.find((c: unknown[]) => c[0] === "[ErrorBoundary]");
  expect(tagged).toBeDefined();
  expect((tagged![1] as Error).message).toBe("render exploded");
  expect(String(tagged![2])).toContain("Flaky");

  await waitFor(() => expect(bridge.callsOf("capture_exception")).toHaveLength(1));
  const args = bridge.callsOf("capture_exception")[0].args;
  expect(args.message).toBe("render exploded");
  expect(String(args.context)).toContain("Flaky");

  failures.left = 0;
  await userEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(screen.getByText("clicks 0")).toBeInTheDocument();
  expect(screen.queryByText("Something went wrong")).not.toBeInTheDocument();
});

test("a thrown non-Error shows as text, and a failing report is ignored", async () => {
  bridge.reject("capture_exception", "no crash client");
  function Bad(): never {
    throw "plain text failure";
  }
  render(<ErrorBoundary><Bad /></ErrorBoundary>);
  expect(await screen.findByText("plain text failure")).toBeInTheDocument();
  await waitFor(() => expect(bridge.callsOf("capture_exception")).toHaveLength(1));
  expect(bridge.callsOf("capture_exception")[0].args.message).toBe("plain text failure");
  expect(screen.getByRole("button", { name: "Try again" })).toBeInTheDocument();
});
