/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { host: "127.0.0.1", port: 1430, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    passWithNoTests: false,
    // jsdom role queries and user-event steps run several times slower on a
    // loaded machine (the longest tests take over 20 s there); a test that
    // really hangs still fails. Each wait inside a test has its own bound
    // (src/test/timing.ts).
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
