// Renders the application icons from zorvane.svg and packs the icns and ico
// images. Needs rsvg-convert (Debian package librsvg2-bin).
//
//   node icons/generate.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, "zorvane.svg");
const work = mkdtempSync(join(tmpdir(), "zvn-icons-"));

function render(size) {
  const out = join(work, `${size}.png`);
  execFileSync("rsvg-convert", ["-w", String(size), "-h", String(size), "-o", out, source]);
  return readFileSync(out);
}

// Replaces the file whole so a failed run leaves the old one.
function writeAtomic(path, bytes) {
  const temp = `${path}.tmp`;
  writeFileSync(temp, bytes);
  renameSync(temp, path);
}

const sizes = [16, 24, 32, 48, 64, 128, 256, 512, 1024];
const png = Object.fromEntries(sizes.map((s) => [s, render(s)]));

// icns: "icns" + total length, then (type, length, PNG data) entries.
function icns() {
  const entries = [
    ["ic11", 32], ["ic12", 64], ["ic07", 128], ["ic13", 256],
    ["ic08", 256], ["ic14", 512], ["ic09", 512], ["ic10", 1024],
  ];
  const parts = entries.map(([type, size]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "ascii");
    head.writeUInt32BE(8 + png[size].length, 4);
    return Buffer.concat([head, png[size]]);
  });
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write("icns", 0, "ascii");
  head.writeUInt32BE(8 + body.length, 4);
  return Buffer.concat([head, body]);
}

// ico: ICONDIR, one ICONDIRENTRY per size, PNG images after the directory.
function ico() {
  const list = [16, 24, 32, 48, 64, 256];
  const dir = Buffer.alloc(6 + 16 * list.length);
  dir.writeUInt16LE(0, 0);
  dir.writeUInt16LE(1, 2);
  dir.writeUInt16LE(list.length, 4);
  let offset = dir.length;
  list.forEach((size, i) => {
    const at = 6 + 16 * i;
    dir.writeUInt8(size >= 256 ? 0 : size, at);
    dir.writeUInt8(size >= 256 ? 0 : size, at + 1);
    dir.writeUInt8(0, at + 2);
    dir.writeUInt8(0, at + 3);
    dir.writeUInt16LE(1, at + 4);
    dir.writeUInt16LE(32, at + 6);
    dir.writeUInt32LE(png[size].length, at + 8);
    dir.writeUInt32LE(offset, at + 12);
    offset += png[size].length;
  });
  return Buffer.concat([dir, ...list.map((s) => png[s])]);
}

writeAtomic(join(here, "32x32.png"), png[32]);
writeAtomic(join(here, "128x128.png"), png[128]);
writeAtomic(join(here, "128x128@2x.png"), png[256]);
writeAtomic(join(here, "app-icon.png"), png[1024]);
writeAtomic(join(here, "icon.icns"), icns());
writeAtomic(join(here, "icon.ico"), ico());

// The placeholder page serves the page icon, the logo and the app icon.
const placeholder = join(here, "..", "frontend", "placeholder");
for (const name of ["favicon.svg", "logo.svg", "app-icon.png"]) {
  copyFileSync(join(here, name), join(placeholder, name));
}
rmSync(work, { recursive: true, force: true });
