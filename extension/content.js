// Remembers where the last context menu of this frame was opened and tells the background
// script when it asks: the new widget goes there. The point is kept in the units the browser
// gives it, with what it takes to turn it into screen pixels.
(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  let last = null;
  addEventListener(
    "contextmenu",
    (event) => {
      last = {
        screenX: event.screenX,
        screenY: event.screenY,
        devicePixelRatio: globalThis.devicePixelRatio,
        // Gecko gives screen coordinates in the page's CSS pixels, zoom included; Chromium
        // in device-independent pixels, which the page's zoom leaves alone (measured).
        zoomIncluded: typeof globalThis.mozInnerScreenX === "number",
      };
    },
    { capture: true, passive: true },
  );
  api.runtime.onMessage.addListener((message, sender, sendResponse) => {
    if (message && message.type === "tov-context-menu-position") {
      sendResponse(last);
    }
  });
})();
