import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  FALLBACK_POSITION,
  HOST_NAME,
  MENU_ID,
  POSITION_REQUEST,
  addToDesktop,
  buildMessage,
  install,
  menuPosition,
} from "../add_to_desktop.js";
import { fakeBrowser, imageClick } from "../testing/fake_browser.mjs";

describe("the menu entry", () => {
  test("is created for images only, once, however often the worker starts", async (t) => {
    const errors = t.mock.method(console, "error", () => {});
    const { api, state } = fakeBrowser();
    install(api);
    await api.runtime.onInstalled.fire({ reason: "install" });
    await api.runtime.onStartup.fire();
    await api.runtime.onInstalled.fire({ reason: "update" });
    assert.deepEqual([...state.menus.values()], [
      {
        id: MENU_ID,
        title: "Add to desktop",
        contexts: ["image"],
        targetUrlPatterns: ["http://*/*", "https://*/*"],
      },
    ]);
    assert.equal(errors.mock.callCount(), 0);
  });

  test("click on the entry sends the picture to Tov", async () => {
    const { api, state } = fakeBrowser({ position: { screenX: 640, screenY: -20 } });
    install(api);
    const [done] = await api.contextMenus.onClicked.fire(imageClick({ frameId: 7 }), { id: 3 });
    assert.equal(done, undefined); // the listener returns nothing; the work is below
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(state.tabMessages, [
      { tabId: 3, message: { type: POSITION_REQUEST }, options: { frameId: 7 } },
    ]);
    assert.deepEqual(state.native, [
      {
        name: HOST_NAME,
        message: {
          imageUrl: "http://pictures.example/cat.png",
          pageUrl: "https://www.example/page.html",
          left: 640,
          top: -20,
        },
      },
    ]);
    assert.deepEqual(state.notifications, []);
  });

  test("clicks on other entries are left alone", async () => {
    const { api, state } = fakeBrowser();
    assert.equal(await addToDesktop(api, imageClick({ menuItemId: "other" }), { id: 1 }), false);
    assert.deepEqual(state.native, []);
    assert.deepEqual(state.tabMessages, []);
  });
});

describe("the message", () => {
  const cases = [
    {
      what: "fractional and negative screen points are rounded",
      position: { left: 10.6, top: -3.2 },
      expect: { left: 11, top: -3 },
    },
    {
      what: "points beyond 32 bits are clamped",
      position: { left: 1e12, top: -1e12 },
      expect: { left: 2147483647, top: -2147483648 },
    },
    {
      what: "a point that is no number falls back",
      position: { left: NaN, top: "12" },
      expect: { left: FALLBACK_POSITION.left, top: FALLBACK_POSITION.top },
    },
    {
      what: "a page that is no web page gives way to the picture's address",
      info: { pageUrl: "file:///C:/Users/me/page.html" },
      position: { left: 1, top: 2 },
      expect: { pageUrl: "http://pictures.example/cat.png", left: 1, top: 2 },
    },
    {
      what: "a missing page address likewise",
      info: { pageUrl: undefined, srcUrl: "https://cdn.example/a.jpg?x=\"1\"" },
      position: { left: 0, top: 0 },
      expect: {
        imageUrl: "https://cdn.example/a.jpg?x=\"1\"",
        pageUrl: "https://cdn.example/a.jpg?x=\"1\"",
        left: 0,
        top: 0,
      },
    },
  ];
  for (const c of cases) {
    test(c.what, () => {
      const info = imageClick(c.info);
      assert.deepEqual(buildMessage(info, c.position), {
        imageUrl: info.srcUrl,
        pageUrl: info.pageUrl,
        ...c.expect,
      });
    });
  }

  test("the position falls back when the page cannot tell", async () => {
    const setups = [
      { tab: undefined },
      { tab: { id: -1 } }, // not a tab (a devtools page, say)
      { tab: { id: 2 }, positionError: new Error("Could not establish connection") },
      { tab: { id: 2 }, position: null }, // no context menu seen yet
      { tab: { id: 2 }, position: { screenX: "1", screenY: 2 } },
    ];
    for (const { tab, ...options } of setups) {
      const { api } = fakeBrowser(options);
      assert.deepEqual(await menuPosition(api, imageClick(), tab), FALLBACK_POSITION);
    }
  });
});

describe("notices", () => {
  const notice =
    "The picture will show once https is on in Tov. To turn it on, run TovSetup.exe /set https 1";
  const cases = [
    { what: "are shown when Tov took the picture", answer: { ok: true, notice }, shown: [notice] },
    { what: "an empty one is none", answer: { ok: true, notice: "" }, shown: [] },
    { what: "one that is no text is none", answer: { ok: true, notice: { text: "x" } }, shown: [] },
    {
      what: "go with a refusal only as its error",
      answer: { ok: false, error: "no", notice },
      shown: ["Tov did not add the picture: no"],
      added: false,
    },
  ];
  for (const c of cases) {
    test(c.what, async (t) => {
      const errors = t.mock.method(console, "error", () => {});
      const { api, state } = fakeBrowser({ nativeAnswer: c.answer });
      const added = await addToDesktop(api, imageClick({ srcUrl: "https://cdn.example/a.png" }), {
        id: 1,
      });
      assert.equal(added, c.added ?? true);
      assert.deepEqual(
        state.notifications.map((n) => n.message),
        c.shown,
      );
      for (const n of state.notifications) {
        assert.equal(n.title, "Add to desktop");
        assert.equal(n.iconUrl, "chrome-extension://fakeid/icons/tov-48.png");
      }
      // A notice is no failure: nothing goes to the error console.
      assert.equal(errors.mock.callCount(), added ? 0 : 1);
    });
  }
});

describe("the position in screen pixels", () => {
  // What the browsers' content scripts answer for a menu opened at screen pixel 388, 498
  // (measured: Chromium's coordinates leave the page's zoom out, Firefox's take it in).
  const cases = [
    { what: "an older content script", position: { screenX: 388, screenY: 498 } },
    {
      what: "Chromium at 100 %",
      position: { screenX: 388, screenY: 498, devicePixelRatio: 1, zoomIncluded: false },
    },
    {
      what: "Chromium on a 150 % display",
      position: { screenX: 258.667, screenY: 332, devicePixelRatio: 1.5, zoomIncluded: false },
    },
    {
      what: "Chromium on a 150 % display, page zoomed to 125 %",
      position: { screenX: 258.667, screenY: 332, devicePixelRatio: 1.875, zoomIncluded: false },
      zoom: 1.25,
    },
    {
      what: "Chromium, the zoom unknown",
      position: { screenX: 388, screenY: 498, devicePixelRatio: 1.25, zoomIncluded: false },
      zoomError: new Error("No tab with id: 3"),
      expect: { left: 485, top: 623 },
    },
    {
      what: "Firefox on a 150 % display, page zoomed to 120 %",
      position: { screenX: 215.556, screenY: 276.667, devicePixelRatio: 1.8, zoomIncluded: true },
      zoom: 1.2,
    },
    {
      what: "a ratio that is no number",
      position: { screenX: 388, screenY: 498, devicePixelRatio: "2", zoomIncluded: true },
    },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const { api, state } = fakeBrowser(c);
      install(api);
      await addToDesktop(api, imageClick(), { id: 3 });
      const { left, top } = state.native[0].message;
      assert.deepEqual({ left, top }, c.expect ?? { left: 388, top: 498 });
      // The zoom is asked for only where it is needed.
      assert.deepEqual(state.zoomAsked, c.position.zoomIncluded === false ? [3] : []);
    });
  }
});

describe("the position on displays of different scales", () => {
  // Displays as Chromium's system.display.getInfo gives them: bounds in its screen units
  // (device-independent pixels), laid out so that displays touching in pixels still touch,
  // the offset along the shared edge in the later display's scale; dpiX is the scale times 96.
  const display = (left, top, width, height, percent, isPrimary = false) => ({
    isPrimary,
    bounds: { left, top, width, height },
    dpiX: (96 * percent) / 100,
    dpiY: (96 * percent) / 100,
  });
  // Each layout with points in the browser's units and where they are in pixels (the
  // system's, which the widget takes), worked out from the layout in pixels; ratio is the
  // scale of the display the page is on.
  const layouts = [
    {
      what: "a 200 % primary (3840 x 2160) with a 100 % secondary on its right",
      displays: [display(0, 0, 1920, 1080, 200, true), display(1920, 0, 1920, 1080, 100)],
      points: [
        { at: [100, 50], expect: [200, 100], ratio: 2 },
        { at: [2000, 100], expect: [3920, 100], ratio: 1 },
        { at: [1919.5, 1079.5], expect: [3839, 2159], ratio: 2 },
      ],
    },
    {
      what: "a 100 % primary with a 200 % secondary (3840 x 2160) on its right",
      displays: [display(0, 0, 1920, 1080, 100, true), display(1920, 0, 1920, 1080, 200)],
      points: [
        { at: [100, 50], expect: [100, 50], ratio: 1 },
        { at: [2000, 100], expect: [2080, 200], ratio: 2 },
      ],
    },
    {
      what: "the secondary listed first, below the 200 % primary and 500 pixels to the right",
      displays: [display(500, 1080, 1920, 1080, 100), display(0, 0, 1920, 1080, 200, true)],
      points: [{ at: [600, 1180], expect: [600, 2260], ratio: 1 }],
    },
    {
      what: "a 150 % display above a 100 % primary, 300 pixels to the right",
      displays: [display(0, 0, 1920, 1080, 100, true), display(200, -900, 1600, 900, 150)],
      points: [{ at: [400, -450], expect: [600, -675], ratio: 1.5 }],
    },
    {
      what: "three in a row: 100 %, 200 %, 100 %",
      displays: [
        display(0, 0, 1920, 1080, 100, true),
        display(1920, 0, 1920, 1080, 200),
        display(3840, 0, 1920, 1080, 100),
      ],
      points: [{ at: [4000, 500], expect: [5920, 500], ratio: 1 }],
    },
    {
      what: "displays that all say 96 dpi (Chromium on Linux at any scale): the page's factor",
      displays: [
        { ...display(0, 0, 1280, 1024, 100, true), dpiX: 96 },
        { ...display(1280, 0, 1280, 1024, 100), dpiX: 96 },
      ],
      points: [
        { at: [280, 308], expect: [420, 462], ratio: 1.5 },
        { at: [1300, 20], expect: [1950, 30], ratio: 1.5 },
      ],
    },
    {
      what: "a point in no display's bounds goes by the nearest",
      displays: [display(0, 0, 1920, 1080, 200, true), display(1920, 0, 1920, 1200, 100)],
      points: [{ at: [1000, 1150], expect: [2000, 2300], ratio: 2 }],
    },
  ];
  for (const layout of layouts) {
    for (const p of layout.points) {
      test(`${layout.what}: ${p.at}`, async () => {
        // The page's zoom (125 %) changes nothing: Chromium's coordinates leave it out.
        const { api, state } = fakeBrowser({
          displays: layout.displays,
          zoom: 1.25,
          position: {
            screenX: p.at[0],
            screenY: p.at[1],
            devicePixelRatio: p.ratio * 1.25,
            zoomIncluded: false,
          },
        });
        await addToDesktop(api, imageClick(), { id: 3 });
        const { left, top } = state.native[0].message;
        assert.deepEqual([left, top], p.expect);
        assert.equal(state.displaysAsked, 1);
      });
    }
  }

  // Without the display API's answer, or with coordinates the zoom is in (Firefox's), the
  // page's own factor stands.
  const fallbacks = [
    { what: "the display API fails", displaysError: new Error("no displays"), asked: 1 },
    { what: "it lists no display", displays: [], asked: 1 },
    { what: "its displays have no bounds", displays: [{ dpiX: 96 }], asked: 1 },
    { what: "the coordinates hold the zoom", zoomIncluded: true, asked: 0 },
  ];
  for (const f of fallbacks) {
    test(`${f.what}: the page's factor`, async () => {
      const { api, state } = fakeBrowser({
        displays: f.displays,
        displaysError: f.displaysError,
        position: {
          screenX: 300,
          screenY: 400,
          devicePixelRatio: 1.5,
          zoomIncluded: f.zoomIncluded ?? false,
        },
      });
      await addToDesktop(api, imageClick(), { id: 3 });
      const { left, top } = state.native[0].message;
      assert.deepEqual([left, top], [450, 600]);
      assert.equal(state.displaysAsked, f.asked);
    });
  }
});

describe("errors", () => {
  async function clickWith(options, info = imageClick()) {
    const { api, state } = fakeBrowser(options);
    const added = await addToDesktop(api, info, { id: 1 });
    return { added, state };
  }

  // The entry does not show for them; a browser that shows it anyway gets an answer.
  test("a picture without a web address is refused before anything is asked", async (t) => {
    t.mock.method(console, "error", () => {});
    for (const srcUrl of [
      "data:image/png;base64,iVBORw0KGgo=",
      "blob:https://www.example/0a1b",
      "file:///C:/pictures/cat.png",
      "javascript:alert(1)",
      "not a url",
      undefined,
    ]) {
      const { added, state } = await clickWith({}, imageClick({ srcUrl }));
      assert.equal(added, false, srcUrl);
      assert.deepEqual(state.native, [], srcUrl);
      assert.deepEqual(state.tabMessages, [], srcUrl);
      assert.equal(state.notifications.length, 1, srcUrl);
      assert.match(state.notifications[0].message, /http or https/);
    }
  });

  const failures = [
    {
      what: "Tov not installed",
      options: { nativeError: new Error("Specified native messaging host not found.") },
      message: /^Tov cannot be reached\. .*\(Specified native messaging host not found\.\)$/,
    },
    {
      what: "Tov refusing the picture",
      options: { nativeAnswer: { ok: false, error: "'imageUrl' is too long" } },
      message: /^Tov did not add the picture: 'imageUrl' is too long$/,
    },
    {
      what: "an answer that is no answer",
      options: { nativeAnswer: undefined },
      message: /Tov gave no answer\.$/,
    },
    {
      what: "an answer without ok",
      options: { nativeAnswer: { ok: "yes" } },
      message: /Tov gave no answer\.$/,
    },
  ];
  for (const f of failures) {
    test(`are reported: ${f.what}`, async (t) => {
      const errors = t.mock.method(console, "error", () => {});
      const { added, state } = await clickWith(f.options);
      assert.equal(added, false);
      assert.equal(state.native.length, 1);
      assert.equal(state.notifications.length, 1);
      const note = state.notifications[0];
      assert.equal(note.type, "basic");
      assert.equal(note.title, "Add to desktop");
      assert.equal(note.iconUrl, "chrome-extension://fakeid/icons/tov-48.png");
      assert.match(note.message, f.message);
      assert.deepEqual(errors.mock.calls[0].arguments.slice(0, 1), ["Add to desktop:"]);
      assert.match(errors.mock.calls[0].arguments[1], f.message);
    });
  }

  test("are still logged when no notification can be shown", async (t) => {
    const errors = t.mock.method(console, "error", () => {});
    const { added } = await clickWith({
      nativeError: new Error("Access to the specified native messaging host is forbidden."),
      notificationError: new Error("notifications are off"),
    });
    assert.equal(added, false);
    assert.equal(errors.mock.callCount(), 2);
    assert.match(errors.mock.calls[0].arguments.join(" "), /forbidden/);
  });
});
