import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { HOST_NAME } from "../add_to_desktop.js";
import { EXTENSION_FILES, buildFirefox } from "../build-firefox.mjs";
import { buildChromium } from "../build-packages.mjs";

const here = new URL("..", import.meta.url);
const readJson = (name) => JSON.parse(readFileSync(new URL(name, here), "utf8"));
const chromium = readJson("manifest.json");
const firefox = readJson("manifest.firefox.json");

// The names the host's registration allows, from the host's own source.
const hostSource = readFileSync(new URL("../../src/core/host/host_manifest.h", import.meta.url), "utf8");
function hostConstant(name) {
  const match = hostSource.match(new RegExp(`${name} = "([^"]*)"`));
  assert.ok(match, `${name} in host_manifest.h`);
  return match[1];
}

// Chromium's id: the first 128 bits of the SHA-256 of the public key, in the letters a to p.
function chromiumId(base64Key) {
  const digest = createHash("sha256").update(Buffer.from(base64Key, "base64")).digest("hex");
  return [...digest.slice(0, 32)].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join("");
}

test("the host allows exactly this extension, under the name it asks for", () => {
  assert.equal(chromiumId(chromium.key), hostConstant("kChromiumExtensionId"));
  assert.equal(firefox.browser_specific_settings.gecko.id, hostConstant("kFirefoxExtensionId"));
  assert.equal(HOST_NAME, hostConstant("kNativeHostName"));
});

test("the public key is a key, never the private one", () => {
  const der = Buffer.from(chromium.key, "base64");
  assert.ok(der.length > 200 && der.length < 600, "a 2048-bit public key");
  assert.doesNotMatch(JSON.stringify(chromium), /PRIVATE/);
});

test("both manifests are Manifest V3 and differ only where the browsers do", () => {
  assert.equal(chromium.manifest_version, 3);
  const differing = [
    "key",
    "minimum_chrome_version",
    "browser_specific_settings",
    "background",
    "permissions",
  ];
  const shared = (manifest) =>
    Object.fromEntries(Object.entries(manifest).filter(([name]) => !differing.includes(name)));
  assert.deepEqual(shared(firefox), shared(chromium));
  assert.deepEqual(chromium.background, { service_worker: "background.js", type: "module" });
  assert.deepEqual(firefox.background, { scripts: ["background.js"], type: "module" });
  assert.equal(firefox.key, undefined);
  // Chromium's display API places the widget on displays of different scales; Firefox has
  // none.
  assert.deepEqual([...firefox.permissions].sort(), [
    "contextMenus",
    "nativeMessaging",
    "notifications",
  ]);
  assert.deepEqual([...chromium.permissions].sort(), [
    ...[...firefox.permissions].sort(),
    "system.display",
  ]);
});

test("every file a manifest names is there and goes into the Firefox folder", () => {
  const named = new Set([
    "background.js",
    ...chromium.content_scripts.flatMap((s) => s.js),
    ...Object.values(chromium.icons),
  ]);
  for (const file of named) {
    assert.ok(existsSync(new URL(file, here)), file);
    assert.ok(EXTENSION_FILES.includes(file), file);
  }
  const out = mkdtempSync(join(tmpdir(), "tov-firefox-"));
  try {
    buildFirefox(out);
    assert.deepEqual(JSON.parse(readFileSync(join(out, "manifest.json"), "utf8")), firefox);
    for (const file of EXTENSION_FILES) {
      assert.ok(existsSync(join(out, file)), file);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test("the Chromium folder Tov's installer carries is these files and manifest.json", () => {
  const out = mkdtempSync(join(tmpdir(), "tov-chromium-"));
  try {
    buildChromium(out);
    assert.deepEqual(JSON.parse(readFileSync(join(out, "manifest.json"), "utf8")), chromium);
    for (const file of EXTENSION_FILES) {
      assert.ok(existsSync(join(out, file)), file);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
