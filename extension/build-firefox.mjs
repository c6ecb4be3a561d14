// Writes the Firefox form of the extension into a folder: the same files, with
// manifest.firefox.json as its manifest.json. Usage: node build-firefox.mjs <folder>
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

// The files the extension is made of, besides its manifest.
export const EXTENSION_FILES = [
  "background.js",
  "add_to_desktop.js",
  "content.js",
  "icons/tov-16.png",
  "icons/tov-48.png",
  "icons/tov-128.png",
];

export function buildFirefox(outDir) {
  mkdirSync(join(outDir, "icons"), { recursive: true });
  for (const file of EXTENSION_FILES) {
    copyFileSync(join(here, file), join(outDir, file));
  }
  writeFileSync(join(outDir, "manifest.json"), readFileSync(join(here, "manifest.firefox.json")));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) {
  if (process.argv.length !== 3) {
    console.error("usage: node build-firefox.mjs <folder>");
    process.exit(2);
  }
  buildFirefox(process.argv[2]);
  console.log(`Firefox extension written to ${process.argv[2]}`);
}
