import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { WAIT_MS } from "./timing";

// findBy* and waitFor return as soon as they match; the default 1 s bound is
// missed on a loaded machine.
configure({ asyncUtilTimeout: WAIT_MS });

afterEach(() => cleanup());
