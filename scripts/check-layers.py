#!/usr/bin/env python3
"""Checks the include graph of src/ against the layering the code relies on:
- between folders there is no cycle;
- core never includes win32, and no core file but the socket layer sees a platform header;
- core/text includes nothing of core above it;
- neither window header includes the other.
Prints each breach and exits 1 when there is one."""

import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
PLATFORM_HEADERS = ("windows.h", "winsock2.h", "ws2tcpip.h", "sys/socket.h", "unistd.h",
                    "netdb.h", "poll.h", "arpa/inet.h", "netinet/in.h", "netinet/tcp.h",
                    "fcntl.h")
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
                    if (rel.startswith("core/") and target.lower() in PLATFORM_HEADERS
                            and not rel.startswith("core/http/net/")):
                        breaches.append("%s includes the platform header <%s>" % (rel, target))
                    continue
                source_folder, target_folder = folder_of(rel), folder_of(target)
                if rel.startswith("core/") and target.startswith("win32/"):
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
