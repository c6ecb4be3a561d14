// A small stand-in for the browser's extension API: records what the code asks of it and
// answers as a test sets it up. Async calls answer with promises, as in Manifest V3.

function event() {
  const listeners = [];
  return {
    listeners,
    addListener: (listener) => listeners.push(listener),
    // Calls every listener, as the browser would fire the event; returns their results.
    fire: (...args) => Promise.all(listeners.map((listener) => listener(...args))),
  };
}

// An option given as undefined stays undefined (a host may answer with nothing).
export function fakeBrowser(options = {}) {
  const {
    nativeAnswer,
    nativeError = null,
    position,
    positionError = null,
    notificationError = null,
    zoom = 1,
    zoomError = null,
    displays = null,
    displaysError = null,
  } = {
    nativeAnswer: { ok: true },
    position: { screenX: 300, screenY: 400 },
    ...options,
  };
  const state = {
    menus: new Map(),
    native: [],
    tabMessages: [],
    zoomAsked: [],
    displaysAsked: 0,
    notifications: [],
  };
  const api = {
    runtime: {
      lastError: undefined,
      onInstalled: event(),
      onStartup: event(),
      onMessage: event(),
      getURL: (path) => `chrome-extension://fakeid/${path}`,
      sendNativeMessage: async (name, message) => {
        state.native.push({ name, message: structuredClone(message) });
        if (nativeError) {
          throw nativeError;
        }
        return nativeAnswer;
      },
    },
    contextMenus: {
      onClicked: event(),
      removeAll: async () => {
        state.menus.clear();
      },
      create: (properties, callback) => {
        // As the browser does: a second entry of the same id is an error.
        api.runtime.lastError = state.menus.has(properties.id)
          ? { message: `Cannot create item with duplicate id ${properties.id}` }
          : undefined;
        if (!api.runtime.lastError) {
          state.menus.set(properties.id, structuredClone(properties));
        }
        callback?.();
        api.runtime.lastError = undefined;
        return properties.id;
      },
    },
    tabs: {
      sendMessage: async (tabId, message, options) => {
        state.tabMessages.push({ tabId, message, options });
        if (positionError) {
          throw positionError;
        }
        return position;
      },
      getZoom: async (tabId) => {
        state.zoomAsked.push(tabId);
        if (zoomError) {
          throw zoomError;
        }
        return zoom;
      },
    },
    notifications: {
      create: async (options) => {
        if (notificationError) {
          throw notificationError;
        }
        state.notifications.push(options);
        return "note";
      },
    },
  };
  // Chromium's display API, given displays (as system.display.getInfo answers) or an error;
  // without either the browser has none, as Firefox.
  if (displays || displaysError) {
    api.system = {
      display: {
        getInfo: async () => {
          state.displaysAsked += 1;
          if (displaysError) {
            throw displaysError;
          }
          return structuredClone(displays);
        },
      },
    };
  }
  return { api, state };
}

// What the browser hands the click listener for an image.
export function imageClick(overrides = {}) {
  return {
    menuItemId: "tov-add-to-desktop",
    mediaType: "image",
    srcUrl: "http://pictures.example/cat.png",
    pageUrl: "https://www.example/page.html",
    frameId: 0,
    ...overrides,
  };
}
