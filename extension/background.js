// The service worker (Chromium) or background script (Firefox) of "Add to desktop".
import { install } from "./add_to_desktop.js";

install(globalThis.browser ?? globalThis.chrome);
