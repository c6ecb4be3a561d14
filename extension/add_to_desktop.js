// The logic of "Add to desktop", over the browser's extension API passed in as `api`
// (chrome.* in Chromium-family browsers, browser.* in Firefox; both answer with promises
// in Manifest V3), so that tests can hand in a fake.

export const MENU_ID = "tov-add-to-desktop";
export const MENU_TITLE = "Add to desktop";
export const HOST_NAME = "com.corvane.tov";
// What the content script answers with the last context menu's screen position.
export const POSITION_REQUEST = "tov-context-menu-position";
// Where a widget goes when the page cannot tell (it was open before the extension came).
export const FALLBACK_POSITION = Object.freeze({ left: 100, top: 100 });
export const ICON = "icons/tov-48.png";

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;

export class AddError extends Error {}

export function isWebUrl(text) {
  if (typeof text !== "string") {
    return false;
  }
  try {
    const { protocol } = new URL(text);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

// The menu entry: on pictures only, and only those with a web address (the widget cannot
// fetch data: or blob: pictures).
export const MENU = Object.freeze({
  id: MENU_ID,
  title: MENU_TITLE,
  contexts: ["image"],
  targetUrlPatterns: ["http://*/*", "https://*/*"],
});

// Menus outlive the service worker in Chromium, so the old entry goes first: creating the
// same id twice is an error.
export async function createMenu(api) {
  await api.contextMenus.removeAll();
  api.contextMenus.create({ ...MENU }, () => {
    // Reading lastError marks it handled; a failure here leaves just no entry.
    if (api.runtime.lastError) {
      console.error("Add to desktop: cannot create the menu entry:", api.runtime.lastError);
    }
  });
}

function toScreenInt(value, fallback) {
  if (typeof value !== "number" || !Number.isFinite(value)) {
    return fallback;
  }
  return Math.min(INT32_MAX, Math.max(INT32_MIN, Math.round(value)));
}

function checkPicture(info) {
  if (!isWebUrl(info.srcUrl)) {
    throw new AddError(
      "Only pictures with an http or https address can be added to the desktop.",
    );
  }
}

// The request for the host: the picture's address, the page's, and the screen point where
// the menu opened. A page that is no web page (a local file, say) is replaced by the
// picture's address, which the widget then also opens as its home page.
export function buildMessage(info, position) {
  checkPicture(info);
  const imageUrl = info.srcUrl;
  const pageUrl = isWebUrl(info.pageUrl) ? info.pageUrl : imageUrl;
  return {
    imageUrl,
    pageUrl,
    left: toScreenInt(position?.left, FALLBACK_POSITION.left),
    top: toScreenInt(position?.top, FALLBACK_POSITION.top),
  };
}

function positiveOr(value, fallback) {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : fallback;
}

// Screen pixels per unit of the page's screen coordinates. The device pixel ratio holds the
// display's scale times the page's zoom; where the coordinates leave the zoom out, so must
// the factor. A content script of an older version says nothing of either: taken as is.
async function screenScale(api, tab, answer) {
  const ratio = positiveOr(answer.devicePixelRatio, 1);
  if (answer.zoomIncluded !== false) {
    return ratio;
  }
  let zoom = 1;
  try {
    zoom = positiveOr(await api.tabs.getZoom(tab.id), 1);
  } catch {
    // The tab went away: its zoom no longer matters much.
  }
  return ratio / zoom;
}

// A display's DPI as the browser gives it: the scale times 96 where it tells the scale, the
// same for every display where it does not (Chromium on Linux says 96 at any scale).
function displayDpi(display) {
  return positiveOr(display.dpiX, 96);
}

function validDisplay(display) {
  const b = display?.bounds;
  return (
    b != null &&
    [b.left, b.top].every(Number.isFinite) &&
    [b.width, b.height].every((n) => Number.isFinite(n) && n > 0)
  );
}

// Whether the ranges [a, a + aLength] and [b, b + bLength] meet.
function meet(a, aLength, b, bLength) {
  return a <= b + bLength && b <= a + aLength;
}

// Where d lies in pixels, when it touches the placed display p: the edge they share is the
// same in pixels, and the browser keeps d's offset along that edge in d's own scale.
function placeBeside(d, p, scaleOf) {
  const b = d.bounds;
  const pb = p.display.bounds;
  const scale = scaleOf(d);
  const pScale = scaleOf(p.display);
  const alongX = p.left + (b.left - pb.left) * scale;
  const alongY = p.top + (b.top - pb.top) * scale;
  if (meet(b.top, b.height, pb.top, pb.height)) {
    if (b.left === pb.left + pb.width) {
      return { left: p.left + pb.width * pScale, top: alongY };
    }
    if (b.left + b.width === pb.left) {
      return { left: p.left - b.width * scale, top: alongY };
    }
  }
  if (meet(b.left, b.width, pb.left, pb.width)) {
    if (b.top === pb.top + pb.height) {
      return { left: alongX, top: p.top + pb.height * pScale };
    }
    if (b.top + b.height === pb.top) {
      return { left: alongX, top: p.top - b.height * scale };
    }
  }
  return null;
}

// Each display's top left corner in pixels. The browser's screen coordinates are
// device-independent pixels, in which it lays displays of different scales out so that
// those that touch in pixels still touch; that is undone here from the primary display
// (whose corner is the same in both) outwards. A display that touches none is placed by
// its own scale alone.
export function displayOrigins(displays, scaleOf) {
  const placed = [];
  const primary = displays.find((d) => d.isPrimary) ?? displays[0];
  placed.push({ display: primary, left: primary.bounds.left, top: primary.bounds.top });
  let rest = displays.filter((d) => d !== primary);
  while (rest.length > 0) {
    const before = rest.length;
    rest = rest.filter((d) => {
      for (const p of placed) {
        const corner = placeBeside(d, p, scaleOf);
        if (corner) {
          placed.push({ display: d, ...corner });
          return false;
        }
      }
      return true;
    });
    if (rest.length === before) {
      const scale = scaleOf(rest[0]);
      placed.push({
        display: rest[0],
        left: rest[0].bounds.left * scale,
        top: rest[0].bounds.top * scale,
      });
      rest = rest.slice(1);
    }
  }
  return placed;
}

function distanceTo(b, x, y) {
  const dx = Math.max(b.left - x, 0, x - (b.left + b.width));
  const dy = Math.max(b.top - y, 0, y - (b.top + b.height));
  return dx * dx + dy * dy;
}

// A point in the browser's screen coordinates, in the widget's pixels (the system's, which
// the widget, aware of each monitor's scale, takes as they are): from the corner of the
// display it lies on (or the nearest one), at that display's scale. The page's scale is that
// display's (the menu opens on the page); the others' follow from their DPI against its, so
// that where the browser tells no scales this is the page's factor alone. Null without
// displays.
export function toWidgetPixels(x, y, displays, pageScale) {
  const valid = Array.isArray(displays) ? displays.filter(validDisplay) : [];
  if (valid.length === 0) {
    return null;
  }
  let on = valid[0];
  for (const d of valid) {
    if (distanceTo(d.bounds, x, y) < distanceTo(on.bounds, x, y)) {
      on = d;
    }
  }
  const scaleOf = (d) => (pageScale * displayDpi(d)) / displayDpi(on);
  const corner = displayOrigins(valid, scaleOf).find((o) => o.display === on);
  const b = on.bounds;
  return {
    left: corner.left + (x - b.left) * pageScale,
    top: corner.top + (y - b.top) * pageScale,
  };
}

// The displays from the browser's display API (Chromium's system.display); null where the
// browser has none (Firefox) or it fails.
async function displays(api) {
  if (typeof api.system?.display?.getInfo !== "function") {
    return null;
  }
  try {
    return await api.system.display.getInfo();
  } catch {
    return null;
  }
}

// Asks the frame the menu was opened in where that was, in screen pixels.
export async function menuPosition(api, info, tab) {
  if (!tab || typeof tab.id !== "number" || tab.id < 0) {
    return FALLBACK_POSITION;
  }
  let answer;
  try {
    answer = await api.tabs.sendMessage(
      tab.id,
      { type: POSITION_REQUEST },
      { frameId: typeof info.frameId === "number" ? info.frameId : 0 },
    );
  } catch {
    return FALLBACK_POSITION; // no content script in that frame
  }
  if (!answer || !Number.isFinite(answer.screenX) || !Number.isFinite(answer.screenY)) {
    return FALLBACK_POSITION;
  }
  const scale = await screenScale(api, tab, answer);
  // Coordinates in the browser's screen units (the zoom left out) go by the display they
  // lie on; a single factor is right only on the primary display's layout.
  if (answer.zoomIncluded === false) {
    const placed = toWidgetPixels(answer.screenX, answer.screenY, await displays(api), scale);
    if (placed) {
      return placed;
    }
  }
  return { left: answer.screenX * scale, top: answer.screenY * scale };
}

export async function reportError(api, text) {
  console.error("Add to desktop:", text);
  await notify(api, text);
}

async function notify(api, text) {
  try {
    await api.notifications.create({
      type: "basic",
      iconUrl: api.runtime.getURL(ICON),
      title: MENU_TITLE,
      message: text,
    });
  } catch (e) {
    console.error("Add to desktop: cannot show a notification:", e);
  }
}

// Sends the request and checks the answer; raises AddError with what the user should read.
// Returns what Tov asks to tell the user although it took the picture (empty: nothing).
export async function sendToHost(api, message) {
  let answer;
  try {
    answer = await api.runtime.sendNativeMessage(HOST_NAME, message);
  } catch (e) {
    throw new AddError(
      `Tov cannot be reached. Is Tov installed for this user? (${e?.message ?? e})`,
    );
  }
  if (!answer || answer.ok !== true) {
    const reason =
      answer && typeof answer.error === "string" && answer.error
        ? answer.error
        : "Tov gave no answer.";
    throw new AddError(`Tov did not add the picture: ${reason}`);
  }
  return typeof answer.notice === "string" ? answer.notice : "";
}

// The menu entry's click: true when Tov took the picture; any failure is reported.
export async function addToDesktop(api, info, tab) {
  if (info.menuItemId !== MENU_ID) {
    return false;
  }
  try {
    checkPicture(info); // before asking the page anything
    const message = buildMessage(info, await menuPosition(api, info, tab));
    const notice = await sendToHost(api, message);
    if (notice) {
      await notify(api, notice); // an https picture while Tov's https is off, say
    }
    return true;
  } catch (e) {
    await reportError(api, e instanceof AddError ? e.message : `Unexpected failure: ${e}`);
    return false;
  }
}

// Listeners are added at once when the background script starts, as Manifest V3 wants.
export function install(api) {
  api.runtime.onInstalled.addListener(() => createMenu(api));
  api.runtime.onStartup.addListener(() => createMenu(api));
  api.contextMenus.onClicked.addListener((info, tab) => {
    addToDesktop(api, info, tab);
  });
}
