"""Registry and sealed settings: Wine's reg.exe, and tov_seal for the widget's own store."""

import os
import time

from .base import HarnessError, unix_to_wine

# What Wine's reg.exe says (on its standard output, with exit code 1) when a key or a value
# is not there, and how it shows a key's default value (texts of the pinned locale).
REG_NO_KEY = "reg: Unable to find the specified registry key"
REG_NO_VALUE = "reg: Unable to find the specified registry value"
REG_DEFAULT_NAME = "(Default)"
REG_NOT_SET = "(value not set)"


def _reg_shown(value):
    """(type, data) as reg query shows a value that reg_import wrote."""
    if isinstance(value, str):
        return "REG_SZ", value
    if isinstance(value, int):
        return "REG_DWORD", "0x%x" % value
    return "REG_BINARY", value.hex().upper()


class RegistryPart:
    """Prefix's registry: needs the prefix's run, run_answering, _ask and work."""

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
        # run that never reached reg.exe (nothing stored, or a failure without a word, as
        # run_answering sees it) is tried again.
        expected = {name.lower(): _reg_shown(value) for name, value in values.items()}
        stored = {}
        for attempt in range(3):
            if attempt:
                time.sleep(0.5)
            rc, out, err = self.run(["reg", "import", unix_to_wine(path)], 60, "reg")
            if rc != 0 and (out or err):
                raise HarnessError("reg import failed: %s %s" % (out, err))
            if rc != 0:
                continue
            stored = self.reg_values(key) or {}
            if all(stored.get(name) == shown for name, shown in expected.items()):
                return
        raise HarnessError("reg import: %s holds %r, not %r (last exit code %d)"
                           % (key, stored, expected, rc))
