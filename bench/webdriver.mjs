// Shared by the benchmarks that drive the real window: a free loopback port,
// WebDriver requests, and the process tree under /proc.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { createServer } from "node:net";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((ok) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

export async function wd(port, method, path, body) {
  const response = await fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (json.value && json.value.error) throw new Error(`${path}: ${json.value.message}`);
  return json.value;
}

export function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  return text.slice(text.lastIndexOf(")") + 2).split(" ");
}

export function children(pid) {
  return readdirSync("/proc")
    .filter((n) => /^\d+$/.test(n))
    .filter((n) => {
      try { return Number(stat(n)[1]) === pid; } catch { return false; }
    })
    .map(Number);
}

export function exe(pid) {
  try { return readlinkSync(`/proc/${pid}/exe`); } catch { return ""; }
}

// The program's environment: a private home and the quiet desktop settings.
// The automation build of a build folder: at its top, or under src/shell in
// folders built before it moved there.
export function automationBinary(buildDir) {
  const top = join(buildDir, "zorvane_automation");
  return existsSync(top) ? top : join(buildDir, "src", "shell", "zorvane_automation");
}

export function appEnv(home, extra = {}) {
  return {
    PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY ?? "",
    HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"), NO_AT_BRIDGE: "1", GSETTINGS_BACKEND: "memory",
    ...extra,
  };
}

// Starts WebKitWebDriver on a free loopback port and waits until it answers.
export async function startDriver(env) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
  for (let i = 0; ; i++) {
    try { if ((await wd(port, "GET", "/status")).ready) break; } catch { /* not up yet */ }
    if (i > 200) {
      driver.kill();
      throw new Error("WebKitWebDriver did not start");
    }
    await sleep(25);
  }
  return { port, driver };
}

// Opens a session on `binary`; answers the session id.
export async function openSession(port, binary) {
  const session = await wd(port, "POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
  });
  return session.sessionId;
}
