// Size of the built front end: raw and Brotli-compressed bytes of the script
// bundle and the style sheet in frontend/dist (run `npm run build` first).
//
//   node bench/bundle_size.mjs [DIST_DIR]
// Exits with 1 when the script's Brotli size is above its budget.
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const root = resolve(import.meta.dirname, "..");
const dist = resolve(process.argv[2] ?? join(root, "frontend", "dist"));
const SCRIPT_BUDGET_KIB = 90;

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
const brotli = (bytes) =>
  brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;

const assets = join(dist, "assets");
const files = readdirSync(assets).filter((n) => /^index-[\w-]+\.(js|css)$/.test(n));
const scripts = files.filter((n) => n.endsWith(".js"));
const styles = files.filter((n) => n.endsWith(".css"));
if (scripts.length !== 1 || styles.length !== 1) {
  console.error(`expected one script and one style sheet in ${assets}, found: ${files.join(", ") || "none"}`);
  process.exit(2);
}

let over = false;
for (const [kind, name] of [["script", scripts[0]], ["style sheet", styles[0]]]) {
  const bytes = readFileSync(join(assets, name));
  const br = brotli(bytes);
  const limit = kind === "script" ? ` (budget ${SCRIPT_BUDGET_KIB} KiB)` : "";
  console.log(`${kind.padEnd(11)} ${name}: raw ${kib(bytes.length)}, gzip ${kib(gzipSync(bytes, { level: 9 }).length)}, ` +
    `brotli ${kib(br)}${limit}`);
  if (kind === "script" && br > SCRIPT_BUDGET_KIB * 1024) over = true;
}
if (over) {
  console.error(`the script bundle is above its Brotli budget of ${SCRIPT_BUDGET_KIB} KiB`);
  process.exit(1);
}
