"""Real browsers with the "Add to desktop" extension on the test's Xvfb display: Chromium and
Firefox ESR, each with a fresh profile in the test's folder, the native messaging host
registered for that profile as each browser looks for it on Linux, and a local page server
that tells the test what its pages saw and where to go next.

What the extension reports to the user is read from the browser's log: the extension writes
each notification's text to its console, and both browsers copy that console to their
standard error or output when told to (Chromium: --enable-logging; Firefox: the
devtools.console.stdout prefs)."""

import base64
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import threading
import urllib.parse
import zipfile

import harness

EXTENSION_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                              "..", "extension"))
HOST_NAME = "com.corvane.tov"
FIREFOX_ID = "add-to-desktop@corvane.com"
# The picture the pages show and Tov fetches: a wrong part shown shows wrong colours.
PICTURE_SIZE = (120, 90)
PICTURE_COLOURS = ((220, 30, 30), (30, 160, 40), (30, 60, 220), (240, 200, 20))
# What the extension writes before the text of each notification.
NOTICE_PREFIX = "Add to desktop: "
NOTICE_FAILED = "cannot show a notification"


def program(name):
    """A browser or tool the tests need. Missing, it fails the test: set-up installs it."""
    path = shutil.which(name)
    if not path:
        raise harness.HarnessError("%s is not installed (scripts/setup.sh installs it)" % name)
    return path


# --- the pages -----------------------------------------------------------------------

# Every page reports its load and each context menu; the top page goes where the test sends
# it.
REPORT_SCRIPT = """<script>
const seen = (what) => fetch("/seen?" + encodeURIComponent(what + " " + location.pathname),
                              {cache: "no-store"}).catch(() => {});
addEventListener("contextmenu", () => seen("menu"), true);
addEventListener("load", () => seen("load"));
addEventListener("resize", () => seen("resize"));
</script>"""
PAGE_SCRIPT = REPORT_SCRIPT + """<script>
(async function follow() {
  for (;;) {
    try {
      const answer = await fetch("/next?at=" + encodeURIComponent(location.href),
                                 {cache: "no-store"});
      const next = await answer.text();
      if (next) { location.href = next; return; }
    } catch (e) {}
    await new Promise((r) => setTimeout(r, 200));
  }
})();
</script>"""
FULL = 'style="display:block;width:100vw;height:100vh;border:0"'
BODY = '<!doctype html><html><body style="margin:0;overflow:hidden">%s' + PAGE_SCRIPT + \
    '</body></html>'
# A frame from another origin (localhost instead of 127.0.0.1), off the page's corner.
FRAME_PLACE = {"left": 0.25, "top": 0.2, "width": 0.7, "height": 0.75}


def _pages(picture_png, frame_origin):
    place = FRAME_PLACE
    data_url = "data:image/png;base64," + base64.b64encode(picture_png).decode()
    return {
        "/page.html": BODY % ('<img src="/picture.png" %s>' % FULL),
        "/framed.html": BODY % (
            '<iframe src="%s/frame.html" style="position:absolute;left:%dvw;top:%dvh;'
            'width:%dvw;height:%dvh;border:0"></iframe>'
            % (frame_origin, place["left"] * 100, place["top"] * 100, place["width"] * 100,
               place["height"] * 100)),
        "/frame.html": '<!doctype html><body style="margin:0;overflow:hidden">'
                       '<img src="/picture.png" style="display:block;width:100%;height:100vh">'
                       + REPORT_SCRIPT,
        # An address the host refuses: longer than it takes.
        "/long.html": BODY % ('<img src="/picture.png?%s" %s>' % ("a" * 3000, FULL)),
        "/data.html": BODY % ('<img src="%s" %s>' % (data_url, FULL)),
        "/blob.html": BODY % (
            '<img id="p" %s><script>fetch("/picture.png").then((r) => r.blob()).then((b) => '
            '{ document.getElementById("p").src = URL.createObjectURL(b); '
            'seen("blob"); });</script>' % FULL),
    }


class PageServer:
    """Pages on 127.0.0.1 (and the frame's page on localhost, the same server); records what
    they report and hands each page the address the test wants next."""

    def __init__(self):
        self.picture = harness.quadrant_picture(PICTURE_SIZE, PICTURE_COLOURS)
        self.seen = []
        self._next = ""
        self._changed = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path, _, query = self.path.partition("?")
                kind = "text/html"
                if path == "/seen":
                    with server._changed:
                        server.seen.append(urllib.parse.unquote(query))
                        server._changed.notify_all()
                    body = b""
                elif path == "/next":
                    with server._changed:
                        body = server._next.encode()
                        server._next = ""
                    kind = "text/plain"
                elif path == "/picture.png":
                    body, kind = server.picture, "image/png"
                elif path in server.pages:
                    body = server.pages[path].encode()
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        port = self.server.server_address[1]
        self.base = "http://127.0.0.1:%d" % port
        self.pages = _pages(self.picture, "http://localhost:%d" % port)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return self.base + path

    def count(self, what):
        with self._changed:
            return self.seen.count(what)

    def wait_seen(self, what, after=0, timeout=30):
        """Waits until the pages reported `what` ("load /page.html") more than `after` times."""
        with self._changed:
            if not self._changed.wait_for(lambda: self.seen.count(what) > after, timeout):
                raise harness.HarnessError("the page did not report %r in %d s; it reported %s"
                                           % (what, timeout, self.seen[-8:]))

    def go(self, path, timeout=30):
        """Sends the open page to another of ours and waits until that one has loaded."""
        what = "load " + path
        before = self.count(what)
        with self._changed:
            self._next = self.url(path)
        self.wait_seen(what, before, timeout)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# --- the host for a browser's profile -------------------------------------------------

def host_wrapper(prefix, host_path, runs_log):
    """A script that runs TovHost.exe in the test's prefix with what the browser passes, and
    notes each run (the browser cannot start a Windows program itself)."""
    path = os.path.join(prefix.work, "tov-host")
    env = " ".join("%s='%s'" % (k, prefix.env[k]) for k in
                   ("WINEPREFIX", "DISPLAY") + tuple(harness.WINE_ENV))
    with open(path, "w") as f:
        f.write("#!/bin/sh\necho \"$*\" >>'%s'\nexec env %s %s '%s' \"$@\" 2>>'%s.err'\n"
                % (runs_log, env, harness.WINE64, host_path, path))
    os.chmod(path, 0o755)
    return path


def linux_manifest(installed_manifest, wrapper):
    """The installer's own manifest for the host, its path replaced by the wrapper: the
    extension ids it allows stay the installer's."""
    with open(installed_manifest, encoding="utf-8") as f:
        manifest = json.load(f)
    manifest["path"] = wrapper
    return manifest


# --- the browsers ----------------------------------------------------------------------

class Browser:
    """One browser process (in a process group of its own) on the test's display."""

    name = None
    # The program, and the manifest of the host that the installer writes for it.
    program_name = None
    installed_manifest = None
    # Keys that choose "Add to desktop" once the context menu of a picture is open.
    menu_keys = ()

    def __init__(self, work, display, scale=1.0):
        self.work = work
        self.display = display
        self.scale = scale
        self.home = os.path.join(work, "home")
        os.makedirs(self.home, exist_ok=True)
        self.log_path = os.path.join(work, self.name + ".log")
        self.proc = None

    def env(self):
        env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return env

    def start(self, url):
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(self.argv(url), env=self.env(), cwd=self.work,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         preexec_fn=harness._die_with_parent,
                                         start_new_session=True)

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        for sig, wait in ((signal.SIGTERM, 15), (signal.SIGKILL, 10)):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                return
            try:
                self.proc.wait(wait)
                return
            except subprocess.TimeoutExpired:
                pass

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def notices(self):
        """The texts the extension showed in notifications, in order."""
        found = []
        for line in self.log().splitlines():
            match = self.NOTICE_LINE.search(line)
            if match:
                found.append(match.group(1))
        return found

    def xdotool(self, *args, timeout=30):
        result = subprocess.run(["xdotool"] + [str(a) for a in args],
                                env=dict(os.environ, DISPLAY=self.display),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=timeout)
        return result.stdout if result.returncode == 0 else None

    def windows(self):
        """The browser's visible X windows: {id: (x, y, width, height)}."""
        found = {}
        for wid in (self.xdotool("search", "--onlyvisible", "--pid", self.proc.pid) or
                    "").split():
            shell = self.xdotool("getwindowgeometry", "--shell", wid)
            if shell:
                g = dict(line.split("=", 1) for line in shell.split())
                found[wid] = tuple(int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        return found

    def main_window(self, timeout=60):
        """The browser window's rectangle (x, y, width, height), once it shows."""
        def probe():
            if self.proc.poll() is not None:
                raise harness.HarnessError("%s ended (exit code %d): %s" % (
                    self.name, self.proc.returncode, self.log()[-2000:]))
            big = [(w, g) for w, g in self.windows().items() if g[2] >= 400 and g[3] >= 300]
            return big[0] if len(big) == 1 else None
        self.window_id, rect = harness.wait_until(probe, timeout, 0.3,
                                                  "the %s window" % self.name)
        return rect

    def focus(self):
        """The keyboard to the browser's window: a widget that showed took it, and with no
        window manager nothing gives it back (Firefox's menu then gets no keys)."""
        self.xdotool("windowfocus", "--sync", self.window_id)


class Chromium(Browser):
    name = "chromium"
    program_name = "chromium"
    installed_manifest = HOST_NAME + ".chromium.json"
    # The extension's entry is the one above "Inspect", the last.
    menu_keys = ("Up", "Up", "Return")
    # --enable-logging: "Add to desktop: <text>", source: chrome-extension://...
    NOTICE_LINE = re.compile(r'"' + NOTICE_PREFIX + r'(.*)", source: chrome-extension://')
    WINDOW = (40, 30, 800, 620)

    def __init__(self, work, display, scale=1.0):
        super().__init__(work, display, scale)
        self.profile = os.path.join(work, "chromium-profile")
        os.makedirs(self.profile)

    def register_host(self, manifest):
        hosts = os.path.join(self.profile, "NativeMessagingHosts")
        os.makedirs(hosts, exist_ok=True)
        self.host_manifest = os.path.join(hosts, HOST_NAME + ".json")
        with open(self.host_manifest, "w") as f:
            json.dump(manifest, f)

    def argv(self, url):
        x, y, width, height = self.WINDOW
        # As root (on CI) Chromium's sandbox cannot start.
        sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
        return [program(self.program_name)] + sandbox + [
            "--test-type", "--user-data-dir=" + self.profile,
            "--load-extension=" + EXTENSION_DIR,
            "--disable-features=DisableLoadExtensionCommandLineSwitch,Translate",
            "--no-first-run", "--no-default-browser-check", "--disable-gpu",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--password-store=basic", "--disable-quic",
            "--enable-logging=stderr", "--v=0",
            "--force-device-scale-factor=%g" % self.scale,
            "--window-position=%d,%d" % (x, y), "--window-size=%d,%d" % (width, height),
            url]


class Firefox(Browser):
    name = "firefox"
    program_name = "firefox-esr"
    installed_manifest = HOST_NAME + ".firefox.json"
    # The extension's entry is the last one.
    menu_keys = ("Up", "Return")
    # devtools.console.stdout.content: console.error: "Add to desktop:" "<text>"
    NOTICE_LINE = re.compile(r'^console\.error: "' + NOTICE_PREFIX.strip() + r'" "(.*)"$')
    PREFS = {
        # The extension, unsigned, from the profile's folder, enabled without asking.
        "xpinstall.signatures.required": False,
        "extensions.autoDisableScopes": 0,
        "extensions.enabledScopes": 15,
        # No "Inspect" in the menu: keys that find no entry of ours open no developer tools.
        "devtools.policy.disabled": True,
        # The extension's console on standard output, where the test reads it.
        "devtools.console.stdout.content": True,
        "devtools.console.stdout.chrome": True,
        # Quiet and off the network.
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "browser.safebrowsing.update.enabled": False,
        "extensions.update.enabled": False,
        "network.captive-portal-service.enabled": False,
        "browser.tabs.warnOnClose": False,
        "browser.sessionstore.resume_from_crash": False,
        "dom.disable_open_during_load": False,
    }

    def __init__(self, work, display, scale=1.0):
        super().__init__(work, display, scale)
        self.profile = os.path.join(work, "firefox-profile")
        extensions = os.path.join(self.profile, "extensions")
        os.makedirs(extensions)
        built = os.path.join(work, "firefox-extension")
        build = os.path.join(EXTENSION_DIR, "build-firefox.mjs")
        result = subprocess.run([program("node"), build, built], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise harness.HarnessError("build-firefox.mjs: " + result.stderr)
        with zipfile.ZipFile(os.path.join(extensions, FIREFOX_ID + ".xpi"), "w") as xpi:
            for root, _, files in os.walk(built):
                for name in files:
                    full = os.path.join(root, name)
                    xpi.write(full, os.path.relpath(full, built))
        prefs = dict(self.PREFS)
        if scale != 1.0:
            prefs["layout.css.devPixelsPerPx"] = "%g" % scale
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))

    def register_host(self, manifest):
        hosts = os.path.join(self.home, ".mozilla", "native-messaging-hosts")
        os.makedirs(hosts, exist_ok=True)
        self.host_manifest = os.path.join(hosts, HOST_NAME + ".json")
        with open(self.host_manifest, "w") as f:
            json.dump(manifest, f)

    def env(self):
        env = super().env()
        env.update(MOZ_CRASHREPORTER_DISABLE="1", MOZ_DISABLE_AUTO_SAFE_MODE="1")
        return env

    def argv(self, url):
        return [program(self.program_name), "--no-remote", "--new-instance", "--profile",
                self.profile, url]
