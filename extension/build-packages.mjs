// Writes the two forms of the extension that Tov's build puts beside its programs (and its
// installer into Tov's folder): the Chromium folder to load unpacked, with manifest.json as
// it is, and the Firefox folder that the build zips into the .xpi.
// Usage: node build-packages.mjs <chromium folder> <firefox folder>
import { copyFileSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { EXTENSION_FILES, buildFirefox } from "./build-firefox.mjs";

const here = dirname(fileURLToPath(import.meta.url));

export function buildChromium(outDir) {
  mkdirSync(join(outDir, "icons"), { recursive: true });
  for (const file of [...EXTENSION_FILES, "manifest.json"]) {
    copyFileSync(join(here, file), join(outDir, file));
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) {
  if (process.argv.length !== 4) {
    console.error("usage: node build-packages.mjs <chromium folder> <firefox folder>");
    process.exit(2);
  }
  // Whole: a file the extension no longer has must not stay behind.
  for (const folder of process.argv.slice(2)) {
    rmSync(folder, { recursive: true, force: true });
  }
  buildChromium(process.argv[2]);
  buildFirefox(process.argv[3]);
}
