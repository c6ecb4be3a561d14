// Remembers where the last context menu of this frame was opened, in screen pixels, and
// tells the background script when it asks: the new widget goes there.
(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  let last = null;
  addEventListener(
    "contextmenu",
    (event) => {
      last = { screenX: event.screenX, screenY: event.screenY };
    },
    { capture: true, passive: true },
  );
  api.runtime.onMessage.addListener((message, sender, sendResponse) => {
    if (message && message.type === "tov-context-menu-position") {
      sendResponse(last);
    }
  });
})();
