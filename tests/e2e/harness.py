"""End-to-end harness: the real Tov.Exe under Wine + Xvfb, looked at from outside.

Each test gets a WINEPREFIX of its own, copied from the run's template; the program is
installed into C:\\Tov there. Windows, message boxes and shell links are read through
tov_inspect (our own Windows program, running in the same prefix), the registry through
Wine's reg.exe, pixels through a screenshot, input through xdotool.

Environment (set by CTest): TOV_EXE, TOV_BIN_DIR, TOV_INSPECT, TOV_SEAL, TOV_SCRIPTS; optional
TOV_WINE_TEMPLATE (the caller's template, as scripts/test.sh gives it, made there if
missing), else TOV_E2E_TEMPLATE (the build's own, which the CTest entry e2e_wine_template
makes), else one under a lock in /tmp; and
TOV_E2E_KEEP=1 (keep each test's prefix for a post-mortem).

Every wait is bounded; teardown ends only what the test started: its processes by pid,
and Wine through `wineserver -k` for the test's own prefix.
"""

import array
import atexit
import ctypes
import fcntl
import glob
import io
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from PIL import Image, ImageGrab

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
    # The locale decides Wine's code pages and the language of reg.exe's labels and
    # messages, which the harness reads: one that every machine has (as wine-env.sh does).
    "LANG": "C.UTF-8",
    "LC_ALL": "C.UTF-8",
}
# Locale variables of the machine that would otherwise still reach Wine.
MACHINE_LOCALE = ("LANGUAGE",)

# What Wine's reg.exe says (on its standard output, with exit code 1) when a key or a value
# is not there, and how it shows a key's default value (texts of the pinned locale).
REG_NO_KEY = "reg: Unable to find the specified registry key"
REG_NO_VALUE = "reg: Unable to find the specified registry value"
REG_DEFAULT_NAME = "(Default)"
REG_NOT_SET = "(value not set)"

# Window styles the tests read.
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_POPUP = 0x80000000
WS_EX_TOPMOST = 0x00000008
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000
DIALOG_CLASS = "#32770"
# The registered class names of the widget, its settings dialog and the hidden
# application window.
WIDGET_CLASS = "TForm1"
SETTINGS_CLASS = "TForm2"
APPLICATION_CLASS = "TApplication"
MENU_CLASS = "#32768"
# Keyboard steps from the context menu's opening to each item; the separator takes none.
MENU_STEPS = {"Refresh": 1, "Open home page": 2, "Settings...": 3, "Exit": 4}
SCREEN_SIZE = (1280, 1024)
# Top-level windows the system makes for a program: dialogs, menus, tooltips, IME.
SYSTEM_CLASSES = (DIALOG_CLASS, "#32768", "tooltips_class32", "IME")


class HarnessError(Exception):
    pass


def _die_with_parent():
    """For helpers we spawn: a test process killed by CTest's timeout takes them along."""
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wine_env(**extra):
    """The environment for a Wine process: the machine's, the locale pinned."""
    env = dict(os.environ)
    for name in MACHINE_LOCALE:
        env.pop(name, None)
    env.update(WINE_ENV)
    env.update(extra)
    return env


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


def wait_until_or_none(probe, timeout, interval=0.2):
    """As wait_until, but None instead of an error when time runs out."""
    try:
        return wait_until(probe, timeout, interval)
    except HarnessError:
        return None


def free_port():
    """A loopback port that nothing listens on (for a refresh that must fail)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _reg_shown(value):
    """(type, data) as reg query shows a value that reg_import wrote."""
    if isinstance(value, str):
        return "REG_SZ", value
    if isinstance(value, int):
        return "REG_DWORD", "0x%x" % value
    return "REG_BINARY", value.hex().upper()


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

def _env_script(function, *args, timeout=600, **extra_env):
    """Runs a function of scripts/wine-env.sh (one implementation for shell and Python)."""
    env = wine_env(DISPLAY=display().name, **extra_env)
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
        given = os.environ.get("TOV_WINE_TEMPLATE") or os.environ.get("TOV_E2E_TEMPLATE")
        extra = {"TOV_WINE_TEMPLATE": given} if given else {}
        _template = _env_script("tov_wine_template", **extra)
    return _template


def set_log_pixels(prefix, dpi):
    """The screen's DPI as Wine 8 takes it: HKCU\\Control Panel\\Desktop LogPixels. Written
    into the copied prefix's user.reg before its server starts, since the server reads the
    value only when it starts."""
    path = os.path.join(prefix, "user.reg")
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    header = "[Control Panel\\\\Desktop]"
    value = '"LogPixels"=dword:%08x' % dpi
    start = next((i for i, line in enumerate(lines) if line.startswith(header + " ")), None)
    if start is None:
        lines += ["", header + " 0", value]
    else:
        end = start + 1
        while end < len(lines) and lines[end].strip():
            end += 1
        section = [line for line in lines[start + 1:end] if not line.startswith('"LogPixels"=')]
        lines[start + 1:end] = section + [value]
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))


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


class _InspectorGone(Exception):
    pass


class _Inspector:
    """A tov_inspect in serve mode: commands go over a loopback connection, one a line with
    tab-separated arguments; each answer is "<rc>\\t<json>" on one line."""

    def __init__(self, prefix):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(0.5)
        self.proc = prefix.spawn([required_env("TOV_INSPECT"), "serve",
                                  str(listener.getsockname()[1])], "inspector")
        deadline = time.monotonic() + 60
        try:
            while True:
                try:
                    self.conn, _ = listener.accept()
                    break
                except socket.timeout:
                    if not self.proc.running() or time.monotonic() > deadline:
                        self.proc.kill()
                        raise HarnessError("tov_inspect serve did not connect")
        finally:
            listener.close()
        self.reader = self.conn.makefile("rb")

    @staticmethod
    def takes(args):
        """Arguments with tabs or line ends need a process of their own."""
        return not any(c in str(a) for a in args for c in "\t\r\n")

    def call(self, args, timeout):
        args = [str(a) for a in args]
        try:
            self.conn.settimeout(timeout)
            self.conn.sendall(("\t".join(args) + "\n").encode("latin-1"))
            line = self.reader.readline()
        except (OSError, UnicodeError):
            self.close()
            raise _InspectorGone()
        if not line.endswith(b"\n"):
            self.close()
            raise _InspectorGone()
        rc_text, _, out = line.decode("latin-1").partition("\t")
        try:
            rc = int(rc_text)
            result = json.loads(out)
        except ValueError:
            raise HarnessError("tov_inspect %s: output %r" % (args, line))
        if rc != 0:
            raise HarnessError("tov_inspect %s: %s" % (args, result.get("error", out)))
        return result

    def close(self):
        try:
            self.reader.close()
            self.conn.close()
        except OSError:
            pass
        try:
            self.proc.wait(5)
        except HarnessError:
            self.proc.kill()


# --- the prefix ----------------------------------------------------------------------

class Prefix:
    """A test's own Wine prefix, copied from the template, with Tov installed on request."""

    def __init__(self, name="test", log_pixels=None):
        self.display = display()
        self.work = tempfile.mkdtemp(prefix="tov-e2e-%s-" % name)
        self.path = os.path.join(self.work, "prefix")
        self.processes = []
        self._counter = 0
        self._startup = None
        self._inspector = None
        self._inspector_starts = 0
        _env_script("tov_wine_copy_prefix", template(), self.path)
        if log_pixels is not None:
            set_log_pixels(self.path, log_pixels)
        self.env = wine_env(WINEPREFIX=self.path, DISPLAY=self.display.name)
        # The server, started with our descriptors on /dev/null, is the one Wine's services
        # attach to. It outlives its last program by a minute only, so a test killed
        # before its teardown leaves nothing running for long.
        subprocess.run([WINESERVER, "-p60"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        # The prefix's first program, started before the test starts any: the looks of the
        # whole test go through it. It also keeps the desktop in use: Wine closes a desktop
        # a second after its last user besides explorer.exe left (it then unlinks it and
        # ends that explorer), and a program that starts in that moment cannot attach to it.
        self.start_inspector()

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

    def run_answering(self, argv, timeout, stem):
        """run() for programs that always answer (our helpers; reg.exe's query, add and
        delete): a run without a word never reached the program (seen rarely under Wine
        right after another program of the prefix ended), so it is tried again, and three
        such runs are an error: an answer that never came says nothing, not "missing"."""
        for _ in range(3):
            rc, out, err = self.run(argv, timeout, stem)
            if out or err:
                return rc, out, err
        raise HarnessError("%s: three runs without a word (last exit code %d)" % (argv, rc))

    def inspect(self, *args, timeout=30):
        """tov_inspect's answer to these arguments: from the one that stays running, or from
        a run of its own for arguments that a line cannot carry and when the running one
        cannot be had."""
        if _Inspector.takes(args):
            if self._inspector is None and self._inspector_starts < 3:
                self.start_inspector()
            if self._inspector is not None:
                try:
                    return self._inspector.call(args, timeout)
                except _InspectorGone:
                    self._inspector = None  # a new one at the next look
        return self._ask("inspect", args, timeout)

    def _ask(self, helper, args, timeout):
        """Runs tov_<helper> (its program in TOV_<HELPER>) and returns its JSON answer;
        raises HarnessError with the helper's own error when it fails."""
        exe = required_env("TOV_" + helper.upper())
        rc, out, err = self.run_answering([exe] + [str(a) for a in args], timeout, helper)
        try:
            result = json.loads(out)
        except ValueError:
            raise HarnessError("tov_%s %s: rc %d, output %r %r" % (helper, args, rc, out, err))
        if rc != 0:
            raise HarnessError("tov_%s %s: %s" % (helper, args, result.get("error", out)))
        return result

    # Registry, through Wine's reg.exe.

    def reg_add(self, key, name, value, kind="REG_SZ"):
        rc, out, err = self.run_answering(
            ["reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f"], 60, "reg")
        if rc != 0:
            raise HarnessError("reg add %s %s failed: %s %s" % (key, name, out, err))

    def reg_delete(self, key, name):
        """Deletes a value, which must be there."""
        rc, out, err = self.run_answering(["reg", "delete", key, "/v", name, "/f"], 60, "reg")
        if rc != 0:
            raise HarnessError("reg delete %s %s failed: %s %s" % (key, name, out, err))

    def _reg_read(self, args, missing):
        """Runs `reg query args`; its output, or None when reg answers with one of the
        not-found texts in missing (and exit code 1). Anything else that fails is an error."""
        argv = ["reg", "query"] + list(args)
        rc, out, err = self.run_answering(argv, 60, "reg")
        if rc == 0:
            return out
        said = [line.strip() for line in (out + err).splitlines() if line.strip()]
        if rc == 1 and len(said) == 1 and said[0] in missing:
            return None
        raise HarnessError("%s: exit code %d, %r %r" % (argv, rc, out, err))

    @staticmethod
    def _reg_value_line(line):
        """(name, type, data) of a value line of reg query's output, or None."""
        if not line.startswith("    "):
            return None
        fields = line.strip().split(None, 2)
        if len(fields) < 2 or not fields[1].startswith("REG_"):
            return None
        return fields[0], fields[1], fields[2] if len(fields) > 2 else ""

    def reg_query(self, key, name):
        """(type, data) of a value, or None when it or its key is missing."""
        out = self._reg_read([key, "/v", name], (REG_NO_KEY, REG_NO_VALUE))
        if out is None:
            return None
        for line in out.splitlines():
            found = self._reg_value_line(line)
            if found and found[0].lower() == name.lower():
                return found[1:]
        raise HarnessError("reg query %s /v %s: no such value in %r" % (key, name, out))

    def reg_default(self, key):
        """(type, data) of a key's default value, or None when the key or that value is
        missing."""
        out = self._reg_read([key, "/ve"], (REG_NO_KEY, REG_NO_VALUE))
        if out is None:
            return None
        for line in out.splitlines():
            found = self._reg_value_line(line)
            if found and found[0] == REG_DEFAULT_NAME:
                # reg's answer for a key without a default value.
                return None if found[1:] == ("REG_SZ", REG_NOT_SET) else found[1:]
        raise HarnessError("reg query %s /ve: no default value in %r" % (key, out))

    # Sealed settings, through the widget's own store (tov_seal).

    def _seal(self, *args):
        return self._ask("seal", args, 60)

    def seal(self, values):
        """Stores each value of the dict sealed under the installation's key, as the
        dialog's close does."""
        self._seal("write", *[x for item in values.items() for x in item])

    def read_sealed(self, names):
        """{name: text} as the widget reads them: empty text unless a value exists and
        opens."""
        return self._seal("read", *names)["values"]

    def seal_foreign(self, values):
        """Stores each value of the dict sealed under a fresh key of no installation."""
        self._seal("foreign", *[x for item in values.items() for x in item])

    def reg_values(self, key):
        """{name (lower case): (type, data)} of every value under the key, in one reg.exe
        run; None when the key is missing. Data as reg.exe prints it; a default value that
        is set is there as "(default)"."""
        out = self._reg_read([key], (REG_NO_KEY,))
        if out is None:
            return None
        values = {}
        for line in out.splitlines():
            found = self._reg_value_line(line)
            if found:
                values[found[0].lower()] = found[1:]
        return values

    def reg_import(self, key, values):
        """Writes several values in one go through `reg import`: {name: str} as REG_SZ,
        {name: int} as REG_DWORD, {name: bytes} as REG_BINARY."""
        lines = ["Windows Registry Editor Version 5.00", "", "[%s]" % key.replace(
            "HKCU", "HKEY_CURRENT_USER", 1)]
        for name, value in values.items():
            if isinstance(value, bool) or not isinstance(value, (str, int, bytes)):
                raise HarnessError("no registry form for %r" % (value,))
            if isinstance(value, str):
                data = '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')
            elif isinstance(value, int):
                data = "dword:%08x" % value
            else:
                data = "hex:" + ",".join("%02x" % b for b in value)
            lines.append('"%s"=%s' % (name, data))
        path = os.path.join(self.work, "import-%d.reg" % time.monotonic_ns())
        with open(path, "w", encoding="latin-1", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        # reg import says nothing when it succeeds: what it wrote is read back instead, and a
        # run that never reached reg.exe is tried again.
        expected = {name.lower(): _reg_shown(value) for name, value in values.items()}
        for _ in range(3):
            rc, out, err = self.run(["reg", "import", unix_to_wine(path)], 60, "reg")
            if rc != 0:
                raise HarnessError("reg import failed: %s %s" % (out, err))
            stored = self.reg_values(key) or {}
            if all(stored.get(name) == shown for name, shown in expected.items()):
                return
        raise HarnessError("reg import: %s holds %r, not %r" % (key, stored, expected))

    # What a process holds.

    def resources(self, exe=EXE_NAME):
        """Per process with that image name: gdi_objects (under Wine from the process's GDI
        handle table, gdi_source says which) and user_objects (None where the system does not
        tell, as under Wine), windows, handles, threads, private_bytes, working_set."""
        return self.inspect("resources", exe)["processes"]

    def work_files(self):
        """What lies in the installation folder besides what the installation put there."""
        folder = os.path.join(self.drive_c(), "Tov")
        return sorted(n for n in os.listdir(folder)
                      if n.lower() not in ("tov.exe",) and not n.lower().endswith(".dll"))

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
        return self.spawn_line(line, cwd)

    def spawn_line(self, line, cwd, timeout=15):
        """Starts a program from inside the prefix with exactly this command line, in cwd
        (CreateProcessA, through tov_inspect). Returns the Windows pid. The program gets
        the running inspector's environment, the prefix's env as it was at the start."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.inspect("spawn", line, cwd)["pid"]
            except HarnessError as error:
                # Wine now and then refuses a start (ERROR_INTERNAL_ERROR) right after the
                # last widget of the prefix ended (the desktop closing, see __init__); a
                # moment later it starts.
                if "CreateProcessA 1359" not in str(error) or time.monotonic() > deadline:
                    raise
            time.sleep(0.5)

    # Windows.

    def windows(self, exe=EXE_NAME):
        """(Windows pids, top-level windows) of the processes with that image name."""
        result = self.inspect("windows", exe)
        return result["pids"], result["windows"]

    def wait_windows(self, accept, timeout=30, what="windows", exe=EXE_NAME):
        """Polls the window list until accept(windows) gives something truthy; returns it."""
        last = []

        def probe():
            last[:] = self.windows(exe)
            return accept(last[1])
        try:
            return wait_until(probe, timeout, 0.3, what)
        except HarnessError as error:
            # What was there instead, and which of the programs started from here ended.
            ended = ["%s: exit code %d" % (p.out_path.rsplit("/", 1)[-1].rsplit(".", 1)[0],
                                           p.popen.returncode)
                     for p in self.processes if not p.running()]
            raise HarnessError("%s; %s pids %s, windows %s; ended: %s" % (
                error, exe, last[0] if last else "?",
                [(w["class"], w["visible"], w["rect"]) for w in last[1]] if last else "?",
                ended or "none"))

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

    def move_window(self, hwnd, x, y):
        self.inspect("move", hwnd, x, y)

    def post_message(self, hwnd, msg):
        self.inspect("post", hwnd, msg)

    def dismiss(self, box, button="OK", timeout=15):
        """Clicks the box's button and waits until the box is gone. A click that races
        the box's own end (or an inspection run that fails) is tried again."""
        def gone():
            return not any(w["hwnd"] == box["hwnd"] and w["visible"]
                           for w in self.windows()[1])
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.click(box["hwnd"], button)
            except HarnessError:
                if time.monotonic() >= deadline:
                    raise
            if wait_until_or_none(gone, 3):
                return
            if time.monotonic() >= deadline:
                raise HarnessError("the box %r stays after clicking %s" % (box["text"], button))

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

    def grab(self, rect=None):
        """As screenshot, through the X server directly: a quarter of the time."""
        image = ImageGrab.grab(bbox=tuple(rect) if rect else None, xdisplay=self.display.name)
        return image.convert("RGB")

    def xdotool(self, *args, timeout=30):
        result = subprocess.run(["xdotool"] + [str(a) for a in args],
                                env=dict(os.environ, DISPLAY=self.display.name),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout, text=True)
        if result.returncode != 0:
            raise HarnessError("xdotool %s: %s" % (args, result.stderr.strip()))
        return result.stdout

    # The widget from outside: its windows, its menu, what it shows.

    def visible(self, cls, exe=EXE_NAME):
        """The visible top-level windows of that class."""
        return [w for w in self.windows(exe)[1] if w["class"] == cls and w["visible"]]

    def park_pointer(self):
        """The pointer to the screen's corner, away from every widget and its hint."""
        self.xdotool("mousemove", SCREEN_SIZE[0] - 1, SCREEN_SIZE[1] - 1)

    def open_menu(self, x, y):
        """Right-click at the screen point; returns the menu window once it shows."""
        self.xdotool("mousemove", x, y, "click", 3)
        return wait_until(lambda: (self.visible(MENU_CLASS) or [None])[0], 15, 0.2,
                          "the context menu")

    def wait_menu_closed(self):
        wait_until(lambda: not self.visible(MENU_CLASS), 15, 0.2, "the context menu to close")

    def choose(self, widget, item, at=(5, 5)):
        """Opens the widget's menu and chooses the item with the keyboard."""
        left, top = widget["rect"][:2]
        self.open_menu(left + at[0], top + at[1])
        self.xdotool("key", *(["Down"] * MENU_STEPS[item] + ["Return"]))
        self.wait_menu_closed()

    def wait_idle(self, widget, at=(5, 5)):
        """Returns once the widget handles input again: a refresh blocks its thread, so a
        menu that opens and closes shows that the refresh before it has ended."""
        left, top = widget["rect"][:2]
        self.open_menu(left + at[0], top + at[1])
        self.xdotool("key", "Escape")
        self.wait_menu_closed()

    def drag(self, start, end, steps=5):
        """Left button down at start, moved in steps to end, released there."""
        (x0, y0), (x1, y1) = start, end
        path = []
        for i in range(1, steps + 1):
            path += ["mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps]
        self.xdotool("mousemove", x0, y0, "mousedown", 1, *path, "mouseup", 1)

    def wait_colours(self, rect, colours, timeout=10):
        """Waits until a window at rect shows the quadrant_picture of these colours."""
        points = quadrant_points(rect, colours)
        if not points:
            raise HarnessError("no part of %s lies on the screen" % (rect,))
        last = []

        def probe():
            shot = self.grab()
            last[:] = [shot.getpixel(p) for p, _ in points]
            return shows_colours(shot, points)
        try:
            wait_until(probe, timeout, 0.3, "the picture on the screen")
        except HarnessError:
            raise HarnessError("screen at %s shows %s, expected %s" %
                               ([p for p, _ in points], last, [c for _, c in points]))

    # Teardown.

    def start_inspector(self):
        """From here on inspect() talks to one tov_inspect that stays running, instead of
        starting one per look (a Wine process start costs most of a second). The prefix
        starts it, and inspect() again after a loss (three starts at most); without it,
        looks go on a process each."""
        if self._inspector is None:
            self._inspector_starts += 1
            try:
                self._inspector = _Inspector(self)
            except HarnessError:
                self._inspector = None

    def close(self):
        if self._inspector is not None:
            self._inspector.close()
            self._inspector = None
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


# --- pictures ------------------------------------------------------------------------

def quadrant_picture(size, colours, fmt="PNG"):
    """An image file of that size in four coloured quadrants (top left, top right, bottom
    left, bottom right): a picture shown shifted, scaled or mirrored shows wrong."""
    width, height = size
    image = Image.new("RGB", size)
    for (left, top), colour in zip(((0, 0), (1, 0), (0, 1), (1, 1)), colours):
        image.paste(colour, (left * width // 2, top * height // 2,
                             (left + 1) * width // 2, (top + 1) * height // 2))
    out = io.BytesIO()
    image.save(out, fmt)
    return out.getvalue()


def quadrant_points(rect, colours):
    """(screen point, colour) at the middle of each quadrant of a window showing a
    quadrant_picture, for those points that lie on the screen."""
    left, top, right, bottom = rect
    width, height = right - left, bottom - top
    points = []
    for (qx, qy), colour in zip(((1, 1), (3, 1), (1, 3), (3, 3)), colours):
        x, y = left + qx * width // 4, top + qy * height // 4
        if 0 <= x < SCREEN_SIZE[0] and 0 <= y < SCREEN_SIZE[1]:
            points.append(((x, y), tuple(colour)))
    return points


def shows_colours(image, points, tolerance=3):
    """True when the screenshot has each colour at its point."""
    return all(max(abs(a - b) for a, b in zip(image.getpixel(point), colour)) <= tolerance
               for point, colour in points)


# --- a scripted HTTP server -----------------------------------------------------------

def http_answer(status_line, body=b"", headers=(), length=True):
    """The bytes of one answer, its status line exactly as given; a Content-Length that
    fits the body unless length is False or headers carry their own."""
    head = [status_line] + list(headers)
    if length:
        head.append("Content-Length: %d" % len(body))
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body


class ServedRequest:
    """One request as it arrived: its head's lines without line ends."""

    def __init__(self, lines):
        self.lines = lines
        self.arrived = time.monotonic()
        parts = lines[0].split(" ")
        self.target = parts[1] if len(parts) == 3 else None

    def headers(self, name):
        values = []
        for line in self.lines[1:]:
            key, sep, value = line.partition(":")
            if sep and key.lower() == name.lower():
                values.append(value.strip())
        return values

    def __repr__(self):
        return repr(self.lines)


class ScriptedServer:
    """An HTTP server on 127.0.0.1 for hostile answers. Every request's head is read and
    recorded; then respond(request, index) (an attribute, which a test may replace at any
    time) says what happens: bytes are sent and the connection closes; a callable gets
    (socket, server) and does anything (see the actions below), and the connection closes
    when it returns; None closes at once. Handlers that wait use server.stopping, so that
    close() ends them all."""

    def __init__(self, respond):
        self.respond = respond
        self.requests = []
        self.stopping = threading.Event()
        self._changed = threading.Condition()
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(64)
        self.port = self._sock.getsockname()[1]
        self._conns = []
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with self._lock:
                self._conns.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(30)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(65536)
                if not chunk or len(head) > 1 << 20:
                    return
                head += chunk
            lines = head.partition(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
            request = ServedRequest(lines)
            with self._changed:
                self.requests.append(request)
                index = len(self.requests) - 1
                self._changed.notify_all()
            action = self.respond(request, index)
            if callable(action):
                action(conn, self)
            elif action is not None:
                conn.sendall(action)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass
            with self._lock:
                if conn in self._conns:
                    self._conns.remove(conn)

    def count(self):
        with self._changed:
            return len(self.requests)

    def wait_requests(self, count, timeout=30):
        """Waits until at least count requests arrived; returns them all."""
        with self._changed:
            if not self._changed.wait_for(lambda: len(self.requests) >= count, timeout):
                raise HarnessError("%d requests after %.0f s, waited for %d" %
                                   (len(self.requests), timeout, count))
            return list(self.requests)

    def close(self):
        self.stopping.set()
        self._sock.close()
        with self._lock:
            conns = list(self._conns)
        for conn in conns:
            try:
                conn.close()
            except OSError:
                pass


def wait_peer(conn, server, seconds=None):
    """Waits until the client closes, the server stops or seconds pass."""
    deadline = None if seconds is None else time.monotonic() + seconds
    conn.settimeout(0.25)
    while not server.stopping.is_set():
        if deadline is not None and time.monotonic() >= deadline:
            return
        try:
            if conn.recv(65536) == b"":
                return
        except socket.timeout:
            continue
        except OSError:
            return


def never_answer(conn, server):
    """Accepts, reads the request and says nothing until the client gives up."""
    wait_peer(conn, server)


def stall_after(data):
    """Sends data, then nothing more until the client gives up."""
    def action(conn, server):
        conn.sendall(data)
        wait_peer(conn, server)
    return action


def unacknowledged(conn):
    """Bytes sent on a TCP socket that the peer has not acknowledged yet (SIOCOUTQ)."""
    count = array.array("i", [0])
    fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ, count)
    return count[0]


def reset_after(data):
    """Sends data, then resets the connection (RST instead of an orderly close) once the
    client's side has acknowledged all of it: a reset throws away what is still unsent or
    unacknowledged, and the data is to reach the client before the reset."""
    def action(conn, server):
        conn.sendall(data)
        deadline = time.monotonic() + 10
        while unacknowledged(conn) and time.monotonic() < deadline:
            if server.stopping.wait(0.005):
                return
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    return action


def endless(head, chunk=b"\0" * (1 << 20)):
    """Sends head, then chunk after chunk for as long as the client reads."""
    def action(conn, server):
        conn.settimeout(30)
        conn.sendall(head)
        while not server.stopping.is_set():
            conn.sendall(chunk)
    return action


def trickle(data, interval):
    """Sends data one byte every interval seconds, then waits for the client."""
    def action(conn, server):
        for i in range(len(data)):
            conn.sendall(data[i:i + 1])
            if server.stopping.wait(interval):
                return
        wait_peer(conn, server)
    return action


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
    # The screen's DPI for the test's prefix; None keeps the template's (96).
    log_pixels = None

    def setUp(self):
        self.wine = Prefix(self.id().rsplit(".", 1)[-1], self.log_pixels)
        self.addCleanup(self.wine.close)
        self.wine.install(self.install_dir_value)
