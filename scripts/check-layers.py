#!/usr/bin/env python3
"""Checks the include graph of src/ against the layering the code relies on:
- between folders there is no cycle;
- core never includes win32 or posix, and includes no header but the C++ standard library's
  (so no platform header at all: the platform's code lives in win32/ and posix/);
- core/text includes nothing of core above it;
- neither window header includes the other.
Prints each breach and exits 1 when there is one."""

import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# The C++20 standard library: all that core may include in angle brackets.
STANDARD_HEADERS = frozenset("""
    algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
    concepts condition_variable coroutine deque exception execution filesystem format
    forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
    iterator latch limits list locale map memory memory_resource mutex new numbers numeric
    optional ostream queue random ranges ratio regex scoped_allocator semaphore set
    shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
    string_view syncstream system_error thread tuple type_traits typeindex typeinfo
    unordered_map unordered_set utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
    cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())
WINDOW_HEADERS = ("win32/ui/widget_window.h", "win32/ui/settings_dialog.h")


def folder_of(path):
    """src-relative folder of a file or include: core/http/net counts as core/http."""
    return "/".join(path.split("/")[:-1][:2])


def main():
    edges = {}
    breaches = []
    for dirpath, _, names in os.walk(ROOT):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, ROOT).replace(os.sep, "/")
            with open(full, encoding="latin-1") as f:
                text = f.read()
            for kind, target in INCLUDE.findall(text):
                if kind == "<":
                    if rel.startswith("core/") and target not in STANDARD_HEADERS:
                        breaches.append("%s includes <%s>, which is no C++ standard header"
                                        % (rel, target))
                    continue
                source_folder, target_folder = folder_of(rel), folder_of(target)
                if rel.startswith("core/") and target.startswith(("win32/", "posix/")):
                    breaches.append("%s (core) includes %s" % (rel, target))
                if rel.startswith("core/text/") and target.startswith("core/") and \
                        not target.startswith("core/text/"):
                    breaches.append("%s (text) includes %s" % (rel, target))
                if rel in WINDOW_HEADERS and target in WINDOW_HEADERS and rel != target:
                    breaches.append("%s includes the other window's header %s" % (rel, target))
                if source_folder != target_folder:
                    edges.setdefault(source_folder, set()).add(target_folder)

    # A cycle between folders: depth-first search with colours.
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                cycle = trail[trail.index(nxt):] + [nxt]
                breaches.append("folders include each other: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])

    for breach in breaches:
        print("check-layers: " + breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
