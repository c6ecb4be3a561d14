import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

import { POSITION_REQUEST } from "../add_to_desktop.js";

const source = readFileSync(new URL("../content.js", import.meta.url), "utf8");

// Runs the content script in a frame of its own; `global` names the API as the browser does.
function frame(global = "chrome", extra = {}) {
  const listeners = { dom: [], message: [] };
  const api = { runtime: { onMessage: { addListener: (f) => listeners.message.push(f) } } };
  const context = {
    [global]: api,
    devicePixelRatio: 1.5,
    ...extra,
    addEventListener: (type, listener, options) => listeners.dom.push({ type, listener, options }),
  };
  context.globalThis = context;
  vm.runInNewContext(source, context);
  return {
    contextMenu(screenX, screenY) {
      for (const { type, listener } of listeners.dom) {
        if (type === "contextmenu") {
          listener({ type, screenX, screenY, clientX: 1, clientY: 2 });
        }
      }
    },
    // What the background script gets back: undefined when the script does not answer.
    ask(message) {
      let answer;
      for (const listener of listeners.message) {
        listener(message, { id: "ext" }, (response) => {
          answer = response;
        });
      }
      return answer;
    },
    listeners,
  };
}

test("answers with the screen point of the last context menu", () => {
  for (const global of ["chrome", "browser"]) {
    const f = frame(global);
    assert.equal(f.ask({ type: POSITION_REQUEST }), null, "before any menu");
    f.contextMenu(10, 20);
    f.contextMenu(-1200, 35);
    // Objects from the script's own realm: compared by their fields.
    assert.deepEqual(
      { ...f.ask({ type: POSITION_REQUEST }) },
      { screenX: -1200, screenY: 35, devicePixelRatio: 1.5, zoomIncluded: false },
    );
  }
});

test("says whether the coordinates carry the page's zoom", () => {
  const f = frame("browser", { mozInnerScreenX: 0 });
  f.contextMenu(10, 20);
  assert.equal(f.ask({ type: POSITION_REQUEST }).zoomIncluded, true);
});

test("listens early, without getting in the page's way", () => {
  const f = frame();
  const menus = f.listeners.dom.filter((l) => l.type === "contextmenu");
  assert.equal(menus.length, 1);
  assert.deepEqual({ ...menus[0].options }, { capture: true, passive: true });
});

test("leaves other messages unanswered", () => {
  const f = frame();
  f.contextMenu(1, 2);
  assert.equal(f.ask({ type: "something else" }), undefined);
  assert.equal(f.ask(null), undefined);
});
