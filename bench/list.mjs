// Preview-list benchmark in the real window: a folder of empty video files is
// opened through Browse Folder (the dialog answered by the automation build's
// ZVN_DIALOG_ANSWERS), the real back end scans and previews it, and the page
// measures with performance.now() and requestAnimationFrame:
//   - preview answer arrived -> list painted
//   - one keystroke in the search field -> repainted
//   - a click selecting a card -> repainted
//   - frame intervals while scrolling the list from top to bottom
// Prints per-run figures and the median of the runs for each list size.
//
//   node bench/list.mjs BUILD_DIR [RUNS] [COUNT...]     (bench/list.sh runs it under xvfb-run)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { automationBinary, sleep, withPageSession } from "./webdriver.mjs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const buildDir = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 5);
const counts = process.argv.slice(4).map(Number);
if (counts.length === 0) counts.push(10_000, 1_000);
const binary = automationBinary(buildDir);

const TITLES = ["The Long Road", "Midnight Harbor", "Glass Garden", "Iron Valley", "Silent Orbit", "Paper Crown",
  "Northern Lights", "Crimson Tide", "Blue Meridian", "Hollow Creek", "Last Signal", "Winter Fields"];

// N empty files with release-style names (a few without a year, so some
// cards propose no change).
function makeFolder(count) {
  const folder = mkdtempSync(join(tmpdir(), `zvn-list-${count}-`));
  for (let i = 0; i < count; i++) {
    const title = `${TITLES[i % TITLES.length]} ${Math.floor(i / TITLES.length) + 1}`.replaceAll(" ", ".");
    const year = 1950 + (i % 70);
    const name = i % 9 === 0 ? `${title}.mkv` : `${title}.${year}.1080p.BluRay.x264-GRP.mkv`;
    writeFileSync(join(folder, name), "");
  }
  return folder;
}

// Page side: each measure ends after the next paint (a frame callback, then a task).
const AFTER_PAINT = "const afterPaint = (f) => requestAnimationFrame(() => setTimeout(f, 0));";

const OPEN_AND_PAINT = `${AFTER_PAINT}
const done = arguments[arguments.length - 1];
const status = () => (document.querySelector('[role="status"]') || {}).textContent || "";
const observer = new MutationObserver(() => {
  if (!status().startsWith("Ready — ")) return;
  observer.disconnect();
  const committed = performance.now();
  afterPaint(() => {
    const mark = performance.getEntriesByName("zvn-preview-answer").pop();
    const at = mark ? mark.startTime : NaN;
    done({ ms: performance.now() - at, commitMs: committed - at, status: status(),
           blocks: document.querySelectorAll(".pl-block").length });
  });
});
observer.observe(document.body, { subtree: true, childList: true, characterData: true });
[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Browse Folder").click();`;

const KEYSTROKES = `${AFTER_PAINT}
const done = arguments[arguments.length - 1];
const texts = arguments[0];
const input = document.querySelector('input[placeholder="Search..."]');
const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
const times = [];
const next = (i) => {
  if (i === texts.length) return done({ times, blocks: document.querySelectorAll(".pl-block").length });
  const t0 = performance.now();
  setValue.call(input, texts[i]);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  afterPaint(() => { times.push(performance.now() - t0); setTimeout(() => next(i + 1), 30); });
};
next(0);`;

const CLICKS = `${AFTER_PAINT}
const done = arguments[arguments.length - 1];
const clicks = arguments[0];
const times = [];
const next = (i) => {
  if (i === clicks) return done({ times, selected: document.querySelectorAll('[role="option"][aria-selected="true"]').length });
  const cards = document.querySelectorAll('[role="option"]');
  const card = cards[(i * 3) % cards.length];
  const t0 = performance.now();
  card.click();
  afterPaint(() => { times.push(performance.now() - t0); setTimeout(() => next(i + 1), 30); });
};
next(0);`;

// One viewport height per frame, from the top to the end of the list.
const SCROLL = `const done = arguments[arguments.length - 1];
const el = document.querySelector(".pl-scroll");
const step = el.clientHeight;
el.scrollTop = 0;
const frames = [];
let last = 0;
const frame = (now) => {
  if (last) frames.push(now - last);
  last = now;
  if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
    return done({ frames, height: el.scrollHeight });
  }
  el.scrollTop += step;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);`;

// The floor of this machine: a plain scroller of static rows over the window,
// scrolled the same way (no script work per frame).
const REFERENCE_SCROLL = `const done = arguments[arguments.length - 1];
const el = document.createElement("div");
el.style.cssText = "position:fixed;inset:0;overflow:auto;z-index:100;background:#0a101f;color:#e8edf5";
el.innerHTML = Array.from({ length: 2000 }, (_, i) =>
  "<div style='padding:8px 14px;border-bottom:1px solid #ffffff0a;font:12px monospace'>row " + i +
  " Some.Movie.Title.2001.1080p.BluRay.x264-GRP.mkv</div>").join("");
document.body.appendChild(el);
const step = document.querySelector(".pl-scroll").clientHeight;
const frames = [];
let last = 0;
const frame = (now) => {
  if (last) frames.push(now - last);
  last = now;
  if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1 || frames.length >= 400) { el.remove(); return done(frames); }
  el.scrollTop += step;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);`;

async function once(folder, count) {
  return withPageSession(binary, folder, 600_000, async ({ execAsync }) => {
    // The first list of a run also loads the fonts of the cards; the second
    // open of the same folder replaces a full list.
    const first = await execAsync(OPEN_AND_PAINT);
    if (!first.status.startsWith(`Ready — ${count} file`)) throw new Error(`unexpected status: ${first.status}`);
    await sleep(1000);  // the progress bar's return and the artwork panel settle
    const open = await execAsync(OPEN_AND_PAINT);
    await sleep(1000);
    // Each keystroke narrows or widens the list: 1 of 12 titles, then all again.
    const keys = await execAsync(KEYSTROKES, [["m", "mi", "m", "", "g", "", "n", "no", "n", ""]]);
    const clicks = await execAsync(CLICKS, [10]);
    const scroll = await execAsync(SCROLL);
    const reference = await execAsync(REFERENCE_SCROLL);
    return { first: first.ms, open: open.ms, commit: open.commitMs, blocks: open.blocks, keys: keys.times, clicks: clicks.times, frames: scroll.frames, reference };
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;

for (const count of counts) {
  const folder = makeFolder(count);
  const all = [];
  try {
    for (let i = 0; i < runs; i++) {
      const r = await once(folder, count);
      all.push(r);
      const over = r.frames.filter((f) => f >= 20).length;
      console.log(`${count} entries, run ${i + 1}: first list painted ${ms(r.first)}; ` +
        `answer -> painted ${ms(r.open)} (committed ${ms(r.commit)}, ` +
        `${r.blocks} blocks drawn); ` +
        `keystroke median ${ms(median(r.keys))} max ${ms(Math.max(...r.keys))}; ` +
        `click median ${ms(median(r.clicks))} max ${ms(Math.max(...r.clicks))}; ` +
        `scroll ${r.frames.length} frames, median ${ms(median(r.frames))} p95 ${ms(pct(r.frames, 95))} ` +
        `max ${ms(Math.max(...r.frames))}, ${over} at 20 ms or more; ` +
        `plain scroller median ${ms(median(r.reference))} p95 ${ms(pct(r.reference, 95))}`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  const m = (f) => median(all.map(f));
  console.log(`${count} entries, median of ${runs} runs: answer -> painted ${ms(m((r) => r.open))} ` +
    `(first list of a run ${ms(m((r) => r.first))}); ` +
    `keystroke -> repainted ${ms(m((r) => median(r.keys)))} (worst of a run ${ms(m((r) => Math.max(...r.keys)))}); ` +
    `click -> repainted ${ms(m((r) => median(r.clicks)))} (worst ${ms(m((r) => Math.max(...r.clicks)))}); ` +
    `scroll frame p95 ${ms(m((r) => pct(r.frames, 95)))}, max ${ms(m((r) => Math.max(...r.frames)))}, ` +
    `median ${ms(m((r) => median(r.frames)))}, ` +
    `frames at 20 ms or more ${m((r) => r.frames.filter((f) => f >= 20).length)} of ${m((r) => r.frames.length)}; ` +
    `plain static scroller on this machine: median ${ms(m((r) => median(r.reference)))}, p95 ${ms(m((r) => pct(r.reference, 95)))}`);
}
