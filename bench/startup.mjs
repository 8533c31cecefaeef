// Start-up benchmark: time from process start to page ready, and resident
// memory after load, for the program driven by WebKitWebDriver under the
// current X display. Prints the median of several runs.
//
//   node bench/startup.mjs BUILD_DIR [RUNS] [OTHER_BUILD_DIR...]
// With several build folders (say one embedding the front end and one the
// placeholder page) the runs alternate between them, so both are measured
// side by side under the same load. (bench/startup.sh runs it under xvfb-run.)
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { appEnv, automationBinary, children, exe, openSession, sleep, startDriver, stat, wd } from "./webdriver.mjs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const buildDirs = [resolve(process.argv[2] ?? "build"), ...process.argv.slice(4).map((d) => resolve(d))];
const runs = Number(process.argv[3] ?? 7);

// Resident, proportional and anonymous memory in MiB (smaps_rollup).
function memory(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]) / 1024;
  return { rss: field("Rss"), pss: field("Pss"), anon: field("Anonymous") };
}
const rssMiB = (pid) => memory(pid).rss;

// Process start as epoch milliseconds: start ticks since boot, placed on the
// wall clock through /proc/uptime (btime is whole seconds only).
function startedAtMs(pid) {
  const now = Date.now();
  const uptimeMs = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
  return now - uptimeMs + (Number(stat(pid)[19]) * 1000) / 100;
}

async function once(binary) {
  const home = mkdtempSync(join(tmpdir(), "zvn-bench-"));
  const env = appEnv(home);
  const { port, driver } = await startDriver(env);
  try {
    const id = await openSession(port, binary);
    const app = children(driver.pid).find((p) => exe(p) === binary);
    let ready = null;
    for (let i = 0; i < 600 && !ready; i++) {
      const value = await wd(port, "POST", `/session/${id}/execute/sync`, {
        // Both pages mark the moment they are ready: the placeholder when
        // its command call answered, the front end when its root is painted
        // in the stored theme.
        script: "const e = performance.getEntriesByType('navigation')[0];" +
          "const load = e && e.loadEventEnd ? performance.timeOrigin + e.loadEventEnd : null;" +
          "const d = document.documentElement.dataset;" +
          "const placeholder = !!document.querySelector('script[src=\"/assets/index.js\"]');" +
          "return { ready: d.ready && d.readyAt ? Number(d.readyAt) : null, state: d.ready ?? null, load, placeholder };",
        args: [],
      });
      if (value.ready) ready = value;
      else await sleep(10);
    }
    if (!ready) throw new Error("the page did not become ready");
    if (ready.state !== "ok") throw new Error(`the page reported ${ready.state}`);
    await sleep(500);
    const started = startedAtMs(app);
    const web = children(app).filter((p) => exe(p).endsWith("WebKitWebProcess"));
    const network = children(app).filter((p) => exe(p).endsWith("WebKitNetworkProcess"));
    const result = {
      page: ready.placeholder ? "placeholder page" : "front end",
      readyMs: Number(ready.ready) - started,
      loadMs: ready.load - started,
      mainMiB: rssMiB(app),
      mainPssMiB: memory(app).pss,
      mainAnonMiB: memory(app).anon,
      webMiB: web.reduce((s, p) => s + rssMiB(p), 0),
      networkMiB: network.reduce((s, p) => s + rssMiB(p), 0),
    };
    await wd(port, "DELETE", `/session/${id}`).catch(() => {});
    // The program and the helper processes it started, by their ids.
    const descendants = (pid) => children(pid).flatMap((c) => [c, ...descendants(c)]);
    const helpers = descendants(app);
    for (const pid of [app, ...helpers]) {
      try { process.kill(pid, "SIGKILL"); } catch { /* already gone */ }
    }
    for (let i = 0; i < 100 && [app, ...helpers].some((p) => { try { return stat(p)[0] !== "Z"; } catch { return false; } }); i++) {
      await sleep(20);
    }
    return result;
  } finally {
    driver.kill("SIGTERM");
    for (let i = 0; ; i++) {
      try {
        rmSync(home, { recursive: true, force: true });
        break;
      } catch (e) {
        if (i >= 20) throw e;
        await sleep(100);  // a helper process may still be writing its cache
      }
    }
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = buildDirs.map(() => []);
for (let i = 0; i < runs; i++) {
  for (const [b, dir] of buildDirs.entries()) {
    const r = await once(automationBinary(dir));
    results[b].push(r);
    console.log(`run ${i + 1} ${r.page} (${dir}): ready ${r.readyMs.toFixed(0)} ms, load ${r.loadMs.toFixed(0)} ms, ` +
      `main ${r.mainMiB.toFixed(1)} MiB (PSS ${r.mainPssMiB.toFixed(1)}, anonymous ${r.mainAnonMiB.toFixed(1)}), web ${r.webMiB.toFixed(1)} MiB, network ${r.networkMiB.toFixed(1)} MiB`);
  }
}
for (const [b, dir] of buildDirs.entries()) {
  const m = (k) => median(results[b].map((r) => r[k]));
  console.log(`${results[b][0].page} (${dir}), median of ${runs}: start to page ready ${m("readyMs").toFixed(0)} ms ` +
    `(load event ${m("loadMs").toFixed(0)} ms); resident memory: main process ${m("mainMiB").toFixed(1)} MiB ` +
    `(PSS ${m("mainPssMiB").toFixed(1)}, anonymous ${m("mainAnonMiB").toFixed(1)}), web process ${m("webMiB").toFixed(1)} MiB, ` +
    `network process ${m("networkMiB").toFixed(1)} MiB`);
}
