"""What every part of the harness shares: its error, bounded waits, the environment CTest gives,
and the installation's fixed names."""

import ctypes
import os
import re
import signal
import socket
import time

INSTALL_DIR = "C:\\Tov"
EXE_NAME = "Tov.Exe"
SETTINGS_KEY = "HKCU\\Software\\Corvane"
SCREEN_SIZE = (1280, 1024)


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


def unix_to_wine(path):
    """Z: is the Unix root in every prefix."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def _switches_from_table():
    """The switches' sealed names in the order of their table (core/settings/switches.h), so
    that a switch added there is checked wherever the tests go through every switch."""
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "src",
                         "core", "settings", "switches.h")
    with open(table, encoding="utf-8") as f:
        text = f.read()
    names = dict(re.findall(r'constexpr char (k\w+)\[\] = "(\w+)";', text))
    rows = re.findall(r"\{Switch::\w+, (k\w+), \"", text)
    if not rows or any(row not in names for row in rows):
        raise HarnessError("the switches' table in " + table + " could not be read")
    return tuple(names[row] for row in rows)


SWITCHES = _switches_from_table()

