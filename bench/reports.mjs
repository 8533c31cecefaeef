// Report-dialog benchmark in the real window: a folder of N empty video files
// (no .nfo, every tenth with an edition tag) is opened through Browse Folder
// (the dialog answered by the automation build's ZVN_DIALOG_ANSWERS), and the
// page measures with performance.now() and requestAnimationFrame:
//   - preview list: preview answer arrived -> list painted (as bench/list.mjs)
//   - health report: Scan Folder click -> painted, health answer arrived ->
//     painted, chip clicks -> committed and repainted, elements in the page,
//     and the floor: a repaint of one word in the dialog with no script work
//   - dry-run summary: Ctrl+Enter -> painted, a jump to the list's end ->
//     repainted, elements in the page
// Prints per-run figures and the median of the runs for each row count.
//
//   node bench/reports.mjs BUILD_DIR [RUNS] [COUNT...]    (bench/reports.sh runs it under xvfb-run)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { automationBinary, sleep, withPageSession } from "./webdriver.mjs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const buildDir = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 3);
const counts = process.argv.slice(4).map(Number);
if (counts.length === 0) counts.push(10_000, 100_000);
const binary = automationBinary(buildDir);

const TITLES = ["The Long Road", "Midnight Harbor", "Glass Garden", "Iron Valley", "Silent Orbit", "Paper Crown",
  "Northern Lights", "Crimson Tide", "Blue Meridian", "Hollow Creek", "Last Signal", "Winter Fields"];

// N empty files with release-style names; every tenth carries an edition tag,
// so the health report has two kinds to filter by.
function makeFolder(count) {
  const folder = mkdtempSync(join(tmpdir(), `zvn-reports-${count}-`));
  for (let i = 0; i < count; i++) {
    const title = `${TITLES[i % TITLES.length]} ${Math.floor(i / TITLES.length) + 1}`.replaceAll(" ", ".");
    const year = 1950 + (i % 70);
    const tag = i % 10 === 0 ? "IMAX." : "";
    writeFileSync(join(folder, `${title}.${year}.${tag}1080p.BluRay.x264-GRP.mkv`), "");
  }
  return folder;
}

// Page side: each measure ends after the next paint (a frame callback, then a task).
const PAGE = `
const afterPaint = (f) => requestAnimationFrame(() => setTimeout(f, 0));
const elements = () => document.getElementsByTagName("*").length;
const button = (text, root = document) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const dialog = (title) => [...document.querySelectorAll('[role="dialog"]')].find((d) => d.querySelector("h2")?.textContent.trim() === title);
// Resolves after the paint that follows the first DOM change making test() true.
const whenDrawn = (test, then) => {
  if (test()) return afterPaint(then);
  const observer = new MutationObserver(() => {
    if (!test()) return;
    observer.disconnect();
    afterPaint(then);
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
};
`;

const OPEN_FOLDER = `${PAGE}
const done = arguments[arguments.length - 1];
const status = () => (document.querySelector('[role="status"]') || {}).textContent || "";
const previous = (performance.getEntriesByName("zvn-preview-answer").pop() || {}).startTime;
const answer = () => {
  const mark = performance.getEntriesByName("zvn-preview-answer").pop();
  return mark && mark.startTime !== previous ? mark : null;
};
whenDrawn(() => answer() && status().startsWith("Ready — "), () => {
  done({ ms: performance.now() - answer().startTime, status: status() });
});
button("Browse Folder").click();`;

const HEALTH = `${PAGE}
const done = arguments[arguments.length - 1];
const clicks = arguments[0];
document.querySelector('button[title="Collection health report"]').click();
const report = () => dialog("Collection Health");
const scan = () => button("Scan Folder", report()) || button("Re-scan", report());
const start = () => {
  if (!scan() || scan().disabled) return setTimeout(start, 20);
  performance.clearMarks("zvn-health-answer");
  const t0 = performance.now();
  scan().click();
  whenDrawn(() => button("Re-scan", report()) && !button("Re-scan", report()).disabled && report().querySelector(".zr-issue"), () => {
    const end = performance.now();
    const mark = performance.getEntriesByName("zvn-health-answer").pop();
    const drawn = { clickMs: end - t0, answerMs: mark ? end - mark.startTime : NaN, elements: elements(),
                    chips: [...report().querySelectorAll(".zr-health-chips button")].map((c) => c.textContent) };
    const times = [];
    const commits = [];
    // The floor: a repaint of one word in the dialog's footer, no script work.
    const floor = [];
    const close = button("Close", report());
    const bare = (k, then) => {
      if (k === 5) return then();
      const t = performance.now();
      close.style.color = k % 2 ? "" : "red";
      afterPaint(() => { floor.push(performance.now() - t); setTimeout(() => bare(k + 1, then), 50); });
    };
    const next = (i) => {
      if (i === clicks.length) {
        const after = elements();
        button("Close", report()).click();
        return done({ ...drawn, chipMs: times, commitMs: commits, floorMs: floor, elementsAfter: after });
      }
      const chip = [...report().querySelectorAll(".zr-health-chips button")].find((c) => c.textContent.startsWith(clicks[i]));
      const pressed = chip.getAttribute("aria-pressed");
      const t1 = performance.now();
      chip.click();
      whenDrawn(() => {
        const changed = chip.getAttribute("aria-pressed") !== pressed;
        if (changed && commits.length === i) commits.push(performance.now() - t1);
        return changed;
      }, () => {
        times.push(performance.now() - t1);
        setTimeout(() => next(i + 1), 50);
      });
    };
    setTimeout(() => bare(0, () => next(0)), 200);
  });
};
start();`;

const DRY_RUN = `${PAGE}
const done = arguments[arguments.length - 1];
const toggle = document.querySelector(".pl-dryrun input");
if (!toggle.checked) document.querySelector(".pl-dryrun .zk-toggle__track").click();
document.querySelector('button[title="Select all visible preview cards"]').click();
setTimeout(() => {
  const t0 = performance.now();
  document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
  whenDrawn(() => dialog("Dry Run Summary")?.querySelector(".zr-dry-job"), () => {
    const ms = performance.now() - t0;
    const count = dialog("Dry Run Summary").querySelector(".zr-dry-head .zr-muted-xs").textContent;
    const els = elements();
    const list = document.querySelector(".zr-dry-list");
    const t1 = performance.now();
    list.scrollTop = list.scrollHeight;
    afterPaint(() => requestAnimationFrame(() => {
      const endMs = performance.now() - t1;
      const last = [...document.querySelectorAll(".zr-dry-job__to")].pop()?.textContent;
      button("Done").click();
      done({ ms, count, elements: els, endMs, last, elementsAtEnd: elements() });
    }));
  });
}, 300);`;

async function once(folder, count) {
  return withPageSession(binary, folder, 900_000, async ({ execAsync }) => {
    // As bench/list.mjs: the second open of the folder is the figure.
    const first = await execAsync(OPEN_FOLDER);
    if (!first.status.startsWith(`Ready — ${count} file`)) throw new Error(`unexpected status: ${first.status}`);
    await sleep(1000);
    const open = await execAsync(OPEN_FOLDER);
    await sleep(1000);
    // Each dialog twice: the first draw of a run also loads fonts the preview
    // list does not use; the second is the figure.
    const chips = [["Edition Tag", "Edition Tag", "Missing NFO", "Missing NFO"]];
    const coldHealth = await execAsync(HEALTH, chips);
    await sleep(500);
    const health = await execAsync(HEALTH, chips);
    await sleep(500);
    const coldDry = await execAsync(DRY_RUN);
    await sleep(500);
    const dry = await execAsync(DRY_RUN);
    return { preview: open.ms, health, dry, coldHealth, coldDry };
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => (x === null || Number.isNaN(x) ? "n/a" : `${x.toFixed(1)} ms`);

const summary = [];
for (const count of counts) {
  const folder = makeFolder(count);
  const all = [];
  try {
    for (let i = 0; i < runs; i++) {
      const r = await once(folder, count);
      all.push(r);
      console.log(`${count} rows, run ${i + 1}, first draws of the run: health Scan Folder -> painted ` +
        `${ms(r.coldHealth.clickMs)}, answer -> painted ${ms(r.coldHealth.answerMs)}, chip clicks ` +
        `${r.coldHealth.chipMs.map(ms).join(", ")}; dry run Ctrl+Enter -> painted ${ms(r.coldDry.ms)}`);
      console.log(`${count} rows, run ${i + 1}: preview answer -> painted ${ms(r.preview)} | ` +
        `health: Scan Folder -> painted ${ms(r.health.clickMs)}, answer -> painted ${ms(r.health.answerMs)}, ` +
        `chips ${r.health.chips.join(" / ")}, chip clicks ${r.health.chipMs.map(ms).join(", ")} (committed ${r.health.commitMs.map(ms).join(", ")}; a bare repaint in the dialog ${r.health.floorMs.map(ms).join(", ")}), ` +
        `${r.health.elements} elements (${r.health.elementsAfter} after the clicks) | ` +
        `dry run: Ctrl+Enter -> painted ${ms(r.dry.ms)} ("${r.dry.count}"), ${r.dry.elements} elements, ` +
        `jump to the end -> painted ${ms(r.dry.endMs)} (last "${r.dry.last}", ${r.dry.elementsAtEnd} elements)`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  const m = (f) => median(all.map(f));
  summary.push({
    count,
    preview: m((r) => r.preview),
    healthAnswer: m((r) => r.health.answerMs),
    healthClick: m((r) => r.health.clickMs),
    chip: m((r) => median(r.health.chipMs)),
    chipWorst: m((r) => Math.max(...r.health.chipMs)),
    healthElements: m((r) => r.health.elements),
    dry: m((r) => r.dry.ms),
    dryEnd: m((r) => r.dry.endMs),
    dryElements: m((r) => r.dry.elements),
  });
}

console.log(`\nMedians of ${runs} run(s):`);
console.log("rows     | preview answer->drawn | health answer->drawn (Scan click->drawn) | chip click (worst) | health elements | dry run Ctrl+Enter->drawn | dry run end jump | dry run elements");
for (const s of summary) {
  console.log(`${String(s.count).padEnd(8)} | ${ms(s.preview).padStart(21)} | ${`${ms(s.healthAnswer)} (${ms(s.healthClick)})`.padStart(40)} | ` +
    `${`${ms(s.chip)} (${ms(s.chipWorst)})`.padStart(18)} | ${String(s.healthElements).padStart(15)} | ${ms(s.dry).padStart(25)} | ` +
    `${ms(s.dryEnd).padStart(16)} | ${String(s.dryElements).padStart(16)}`);
}
