"""End-to-end harness: the real Tov.Exe under Wine + Xvfb, looked at from outside.

Each test gets a WINEPREFIX of its own, copied from the run's template; the program is
installed into C:\\Tov there. Windows, message boxes and shell links are read through
tov_inspect (our own Windows program, running in the same prefix), the registry through
Wine's reg.exe, pixels through a screenshot, input through xdotool.

Environment (set by CTest): TOV_EXE, TOV_BIN_DIR, TOV_INSPECT, TOV_SCRIPTS; optional
TOV_WINE_TEMPLATE (the run's template, made there if missing; unset: one under a lock in
/tmp) and
TOV_E2E_KEEP=1 (keep each test's prefix for a post-mortem).

Every wait is bounded; teardown ends only what the test started: its processes by pid,
and Wine through `wineserver -k` for the test's own prefix.
"""

import atexit
import ctypes
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from PIL import Image

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
SCRIPTS = os.environ.get("TOV_SCRIPTS") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
INSTALL_DIR = "C:\\Tov"
EXE_NAME = "Tov.Exe"
SETTINGS_KEY = "HKCU\\Software\\Corvane"

WINE_ENV = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
}

# Window styles the tests read.
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_POPUP = 0x80000000
WS_EX_TOPMOST = 0x00000008
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000
DIALOG_CLASS = "#32770"
SCREEN_SIZE = (1280, 1024)
# Top-level windows the system makes for a program: dialogs, menus, tooltips, IME.
SYSTEM_CLASSES = (DIALOG_CLASS, "#32768", "tooltips_class32", "IME")


class HarnessError(Exception):
    pass


def _die_with_parent():
    """For helpers we spawn: a test process killed by CTest's timeout takes them along."""
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def required_env(name):
    value = os.environ.get(name)
    if not value:
        # A failure, not a skip: a run that cannot find the program has tested nothing.
        raise HarnessError(name + " is not set (run the tests through CTest)")
    return value


def wait_until(probe, timeout, interval=0.2, what="condition"):
    """Polls probe() until it returns something truthy; raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise HarnessError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def free_port():
    """A loopback port that nothing listens on (for a refresh that must fail)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def unix_to_wine(path):
    """Z: is the Unix root in every prefix."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- display -------------------------------------------------------------------------

class Display:
    """An Xvfb of our own; the server picks a free display number (-displayfd)."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN_SIZE,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        os.set_blocking(read_fd, False)
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(read_fd, 16)
                if not chunk:
                    break
                number += chunk
            except BlockingIOError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
        os.close(read_fd)
        if not number.strip():
            self.stop()
            raise HarnessError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


_display = None


def display():
    """The one Xvfb of this test process, started on first use."""
    global _display
    if _display is None:
        _display = Display()
        atexit.register(_display.stop)
    return _display


# --- template ------------------------------------------------------------------------

def _env_script(function, *args, timeout=600):
    """Runs a function of scripts/wine-env.sh (one implementation for shell and Python)."""
    env = dict(os.environ, DISPLAY=display().name, **WINE_ENV)
    script = 'source "$0/wine-env.sh" && "$@"'
    result = subprocess.run(
        ["bash", "-c", script, SCRIPTS, function] + list(args), env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        timeout=timeout, text=True)
    if result.returncode != 0:
        raise HarnessError("%s failed: %s" % (function, result.stderr.strip()))
    return result.stdout.strip()


_template = None


def template():
    global _template
    if _template is None:
        _template = _env_script("tov_wine_template")
    return _template


# --- processes -----------------------------------------------------------------------

class Process:
    """A Wine process we started; output goes to files (never pipes)."""

    def __init__(self, popen, out_path, err_path):
        self.popen = popen
        self.out_path = out_path
        self.err_path = err_path

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("process %d still running after %.0f s" % (self.pid, timeout))

    def kill(self):
        if self.popen.poll() is None:
            self.popen.send_signal(signal.SIGKILL)
            try:
                self.popen.wait(10)
            except subprocess.TimeoutExpired:
                pass

    def output(self):
        with open(self.out_path, "rb") as f:
            out = f.read().decode("latin-1")
        with open(self.err_path, "rb") as f:
            err = f.read().decode("latin-1")
        return out, err


# --- the prefix ----------------------------------------------------------------------

class Prefix:
    """A test's own Wine prefix, copied from the template, with Tov installed on request."""

    def __init__(self, name="test"):
        self.display = display()
        self.work = tempfile.mkdtemp(prefix="tov-e2e-%s-" % name)
        self.path = os.path.join(self.work, "prefix")
        self.processes = []
        self._counter = 0
        self._startup = None
        _env_script("tov_wine_copy_prefix", template(), self.path)
        self.env = dict(os.environ, WINEPREFIX=self.path, DISPLAY=self.display.name, **WINE_ENV)
        # The server, started with our descriptors on /dev/null, is the one Wine's services
        # attach to. It outlives its last program by a minute only, so a test killed
        # before its teardown leaves nothing running for long.
        subprocess.run([WINESERVER, "-p60"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    # Paths.

    def drive_c(self):
        return os.path.join(self.path, "drive_c")

    def unix_path(self, windows_path):
        """Linux path of a C:\\ or Z:\\ path, matching each component without case."""
        drive, _, rest = windows_path.partition(":")
        if drive.upper() == "Z":
            root = "/"
        elif drive.upper() == "C":
            root = self.drive_c()
        else:
            raise HarnessError("no mapping for " + windows_path)
        path = root
        for part in [p for p in rest.split("\\") if p]:
            candidate = os.path.join(path, part)
            if not os.path.exists(candidate) and os.path.isdir(path):
                for entry in os.listdir(path):
                    if entry.lower() == part.lower():
                        candidate = os.path.join(path, entry)
                        break
            path = candidate
        return path

    def _files(self, stem):
        self._counter += 1
        base = os.path.join(self.work, "%s-%d" % (stem, self._counter))
        return base + ".out", base + ".err"

    # Running Windows programs.

    def spawn(self, argv, stem="proc"):
        out_path, err_path = self._files(stem)
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            popen = subprocess.Popen([WINE64] + list(argv), env=self.env, cwd=self.work,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        proc = Process(popen, out_path, err_path)
        self.processes.append(proc)
        return proc

    def run(self, argv, timeout=60, stem="run"):
        """Runs a Windows program to its end; returns (exit code, stdout, stderr)."""
        proc = self.spawn(argv, stem)
        try:
            rc = proc.wait(timeout)
        finally:
            proc.kill()
        self.processes.remove(proc)
        out, err = proc.output()
        return rc, out, err

    def inspect(self, *args, timeout=30):
        inspect_exe = required_env("TOV_INSPECT")
        rc, out, err = self.run([inspect_exe] + [str(a) for a in args], timeout, "inspect")
        try:
            result = json.loads(out)
        except ValueError:
            raise HarnessError("tov_inspect %s: rc %d, output %r %r" % (args, rc, out, err))
        if rc != 0:
            raise HarnessError("tov_inspect %s: %s" % (args, result.get("error", out)))
        return result

    # Registry, through Wine's reg.exe.

    def reg_add(self, key, name, value, kind="REG_SZ"):
        rc, out, err = self.run(["reg", "add", key, "/v", name, "/t", kind, "/d", str(value),
                                 "/f"], stem="reg")
        if rc != 0:
            raise HarnessError("reg add %s %s failed: %s %s" % (key, name, out, err))

    def reg_query(self, key, name):
        """(type, data) of a value, or None when it is missing."""
        rc, out, _ = self.run(["reg", "query", key, "/v", name], stem="reg")
        if rc != 0:
            return None
        for line in out.splitlines():
            fields = line.strip().split(None, 2)
            if len(fields) >= 2 and fields[0].lower() == name.lower() and \
                    fields[1].startswith("REG_"):
                return fields[1], fields[2] if len(fields) > 2 else ""
        return None

    # The program.

    def install(self, with_dir_value=True):
        """Tov.Exe and every DLL beside it into C:\\Tov; "dir" as the installer writes it."""
        exe = required_env("TOV_EXE")
        bin_dir = os.environ.get("TOV_BIN_DIR") or os.path.dirname(exe)
        target = os.path.join(self.drive_c(), "Tov")
        os.makedirs(target, exist_ok=True)
        shutil.copy2(exe, os.path.join(target, EXE_NAME))
        for dll in glob.glob(os.path.join(bin_dir, "*.dll")):
            shutil.copy2(dll, target)
        if with_dir_value:
            self.reg_add(SETTINGS_KEY, "dir", INSTALL_DIR)
        return target

    def start_tov(self, *args):
        """Starts C:\\Tov\\Tov.Exe; Wine quotes each argument that needs it."""
        return self.spawn([INSTALL_DIR + "\\" + EXE_NAME] + [str(a) for a in args], "tov")

    def start_tov_line(self, arguments_line, cwd=INSTALL_DIR):
        """Starts Tov.Exe with exactly this argument text after the program path, as the
        shell does for a shortcut: no quoting is added. Returns the Windows pid."""
        line = INSTALL_DIR + "\\" + EXE_NAME
        if arguments_line:
            line += " " + arguments_line
        return self.inspect("spawn", line, cwd)["pid"]

    # Windows.

    def windows(self, exe=EXE_NAME):
        """(Windows pids, top-level windows) of the processes with that image name."""
        result = self.inspect("windows", exe)
        return result["pids"], result["windows"]

    def wait_windows(self, accept, timeout=30, what="windows", exe=EXE_NAME):
        """Polls the window list until accept(windows) gives something truthy; returns it."""
        def probe():
            return accept(self.windows(exe)[1])
        return wait_until(probe, timeout, 0.3, what)

    def wait_dialog(self, timeout=30):
        """The first visible dialog (message box) of Tov.Exe."""
        def accept(wins):
            for w in wins:
                if w["class"] == DIALOG_CLASS and w["visible"]:
                    return w
            return None
        return self.wait_windows(accept, timeout, "a message box")

    def wait_widget(self, timeout=30):
        """The visible widget window: the one visible top-level window of Tov.Exe that is
        no dialog, menu or tooltip, once no dialog is up (start-up's boxes come first)."""
        def accept(wins):
            if any(w["class"] == DIALOG_CLASS and w["visible"] for w in wins):
                return None
            shown = [w for w in wins if w["visible"] and w["class"] not in SYSTEM_CLASSES]
            return shown[0] if len(shown) == 1 else None
        return self.wait_windows(accept, timeout, "the widget window")

    def stop(self, proc):
        """Ends a program started by start_tov (a Process) or start_tov_line (a Windows
        pid) and waits until Wine lists it no more."""
        if isinstance(proc, Process):
            proc.kill()
        else:
            self.inspect("kill", proc)
        self.wait_no_process()

    def wait_no_process(self, exe=EXE_NAME, timeout=30):
        return wait_until(lambda: not self.windows(exe)[0], timeout, 0.3, "%s to end" % exe)

    def click(self, hwnd, button_text):
        self.inspect("click", hwnd, button_text)

    def close_window(self, hwnd):
        self.inspect("close", hwnd)

    # The Startup folder and shortcuts.

    def startup_dir(self):
        """Linux path of the current user's Startup folder, as the shell names it."""
        if self._startup is None:
            self._startup = self.unix_path(self.inspect("startup")["path"])
        return self._startup

    def startup_links(self):
        d = self.startup_dir()
        if not os.path.isdir(d):
            return []
        return sorted(f for f in os.listdir(d) if f.lower().endswith(".lnk"))

    def read_lnk(self, unix_path):
        return self.inspect("lnk", unix_to_wine(unix_path))

    # Screen and input.

    def screenshot(self, rect=None):
        """The screen (or the rectangle left, top, right, bottom of it) as a PIL image."""
        out_path = os.path.join(self.work, "screen-%d.png" % time.monotonic_ns())
        subprocess.run(["/usr/bin/import", "-display", self.display.name, "-window", "root",
                        out_path], check=True, timeout=30, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with Image.open(out_path) as image:
            image = image.convert("RGB")
        os.unlink(out_path)
        if rect is not None:
            image = image.crop(tuple(rect))
        return image

    def xdotool(self, *args, timeout=30):
        result = subprocess.run(["xdotool"] + [str(a) for a in args],
                                env=dict(os.environ, DISPLAY=self.display.name),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout, text=True)
        if result.returncode != 0:
            raise HarnessError("xdotool %s: %s" % (args, result.stderr.strip()))
        return result.stdout

    # Teardown.

    def close(self):
        for proc in self.processes:
            proc.kill()
        self.processes = []
        subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        try:
            subprocess.run([WINESERVER, "-w"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            pass
        if os.environ.get("TOV_E2E_KEEP") == "1":
            print("kept prefix: " + self.path)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


# --- helpers for looking at what inspect reports --------------------------------------

def dialog_texts(dialog):
    """The message of a message box: its static texts, in order."""
    return [c["text"] for c in dialog["children"]
            if c["class"].lower() == "static" and c["text"]]


def dialog_buttons(dialog):
    return [c["text"].replace("&", "") for c in dialog["children"]
            if c["class"].lower() == "button" and c["visible"]]


def dialog_has_icon(dialog):
    return any(c.get("icon") and c["visible"] for c in dialog["children"])


def pixel_share(image, accept):
    """Share of an image's pixels for which accept((r, g, b)) holds."""
    pixels = list(image.getdata())
    return sum(1 for p in pixels if accept(p)) / max(1, len(pixels))


class WineTestCase(unittest.TestCase):
    """A test with its own prefix (self.wine) and Tov installed in it."""

    install_dir_value = True

    def setUp(self):
        self.wine = Prefix(self.id().rsplit(".", 1)[-1])
        self.addCleanup(self.wine.close)
        self.wine.install(self.install_dir_value)
