// Shared by the benchmarks that drive the real window: a free loopback port,
// WebDriver requests, the process tree under /proc, and a page session.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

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
  if (json.value && json.value.error) throw new Error(`${path}: ${json.value.error}: ${json.value.message}`);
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

// Starts `binary` with a fresh home whose file picker answers `folder` twice,
// waits for the page's ready signal, runs `body` with the session's script
// runners, and ends the app, its children and the driver whatever happens.
export async function withPageSession(binary, folder, scriptTimeoutMs, body) {
  const home = mkdtempSync(join(tmpdir(), "zvn-bench-"));
  mkdirSync(join(home, "data"), { recursive: true });
  const env = appEnv(home, { ZVN_DIALOG_ANSWERS: JSON.stringify([folder, folder]) });
  const { port, driver } = await startDriver(env);
  let app = 0;
  try {
    const id = await openSession(port, binary);
    app = children(driver.pid).find((p) => exe(p) === binary) ?? 0;
    const exec = (script, args = []) => wd(port, "POST", `/session/${id}/execute/sync`, { script, args });
    const execAsync = (script, args = []) => wd(port, "POST", `/session/${id}/execute/async`, { script, args });
    await wd(port, "POST", `/session/${id}/timeouts`, { script: scriptTimeoutMs });
    for (let i = 0; i < 600; i++) {
      if ((await exec("return document.documentElement.dataset.ready || '';")) === "ok") break;
      await sleep(10);
    }
    await sleep(300);
    const out = await body({ exec, execAsync });
    await wd(port, "DELETE", `/session/${id}`).catch(() => {});
    return out;
  } finally {
    if (app) {
      const descendants = (pid) => children(pid).flatMap((c) => [c, ...descendants(c)]);
      for (const pid of [app, ...descendants(app)]) {
        try { process.kill(pid, "SIGKILL"); } catch { /* already gone */ }
      }
    }
    driver.kill("SIGTERM");
    await sleep(200);
    rmSync(home, { recursive: true, force: true });
  }
}
