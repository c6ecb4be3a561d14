"""The prefix and its processes: an Xvfb, the run's template, a test's own prefix copied from it
with Tov installed, the programs started there, and tov_inspect, through which the rest looks."""

import atexit
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from .base import (EXE_NAME, INSTALL_DIR, SCREEN_SIZE, SETTINGS_KEY, HarnessError,
                   _die_with_parent, required_env, unix_to_wine, wait_until)
from .registry import RegistryPart
from .screen import ScreenPart

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
SCRIPTS = os.environ.get("TOV_SCRIPTS") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts")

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


def wine_env(**extra):
    """The environment for a Wine process: the machine's, the locale pinned."""
    env = dict(os.environ)
    for name in MACHINE_LOCALE:
        env.pop(name, None)
    env.update(WINE_ENV)
    env.update(extra)
    return env


# --- display -------------------------------------------------------------------------

class Display:
    """An Xvfb of our own; the server picks a free display number (-displayfd)."""

    def __init__(self, size=SCREEN_SIZE):
        self.size = tuple(size)
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % self.size,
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

def _env_script(function, *args, timeout=600, on=None, **extra_env):
    """Runs a function of scripts/wine-env.sh (one implementation for shell and Python), on
    the given Display or this process's own."""
    env = wine_env(DISPLAY=(on or display()).name, **extra_env)
    script = 'source "$0/wine-env.sh" && "$@"'
    result = subprocess.run(
        ["bash", "-c", script, SCRIPTS, function] + list(args), env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        timeout=timeout, text=True)
    if result.returncode != 0:
        raise HarnessError("%s failed: %s" % (function, result.stderr.strip()))
    return result.stdout.strip()


_template = None


def template(on=None):
    global _template
    if _template is None:
        given = os.environ.get("TOV_WINE_TEMPLATE") or os.environ.get("TOV_E2E_TEMPLATE")
        extra = {"TOV_WINE_TEMPLATE": given} if given else {}
        _template = _env_script("tov_wine_template", on=on, **extra)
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

class Prefix(RegistryPart, ScreenPart):
    """A test's own Wine prefix, copied from the template, with Tov installed on request. Its
    registry and its windows, input and screen are in the parts it derives from.

    The benchmark's needs: on, a Display of its own (a larger screen) instead of the process's
    one; inspector=False, no tov_inspect kept running (a process more in the measurements);
    helpers, {name: program} for tov_<name> instead of the TOV_<NAME> variables."""

    def __init__(self, name="test", log_pixels=None, on=None, inspector=True, helpers=None):
        self.display = on or display()
        self.helpers = dict(helpers or {})
        self.work = tempfile.mkdtemp(prefix="tov-e2e-%s-" % name)
        self.path = os.path.join(self.work, "prefix")
        self.processes = []
        self._counter = 0
        self._startup = None
        self._inspector = None
        self._inspector_starts = 0
        _env_script("tov_wine_copy_prefix", template(self.display), self.path,
                    on=self.display)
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
        if inspector:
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
        for attempt in range(3):
            if attempt:
                time.sleep(0.5)  # past the moment a closing desktop refuses a start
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
        exe = self.helpers.get(helper) or required_env("TOV_" + helper.upper())
        rc, out, err = self.run_answering([exe] + [str(a) for a in args], timeout, helper)
        try:
            result = json.loads(out)
        except ValueError:
            raise HarnessError("tov_%s %s: rc %d, output %r %r" % (helper, args, rc, out, err))
        if rc != 0:
            raise HarnessError("tov_%s %s: %s" % (helper, args, result.get("error", out)))
        return result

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

    def install(self, with_dir_value=True, exe=None, folder=INSTALL_DIR):
        """Tov.Exe (TOV_EXE unless given) and every DLL beside it into folder (a C:\\ path);
        "dir" as the installer writes it."""
        if exe is None:
            exe = required_env("TOV_EXE")
            bin_dir = os.environ.get("TOV_BIN_DIR") or os.path.dirname(exe)
        else:
            bin_dir = os.path.dirname(exe)
        target = self.unix_path(folder)
        os.makedirs(target, exist_ok=True)
        shutil.copy2(exe, os.path.join(target, EXE_NAME))
        for dll in glob.glob(os.path.join(bin_dir, "*.dll")):
            shutil.copy2(dll, target)
        if with_dir_value:
            self.reg_add(SETTINGS_KEY, "dir", folder)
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
