#!/usr/bin/env python3
"""Checks every include between the folders of the tree against the table of
allowed dependencies, so that the layers cannot drift: dependencies run one way,
down to the station state. Also checks that no core file (one whose name does
not end in _qt or _qtcore) includes a Qt header.

    check_layers.py <source root>

A new folder needs a row below; a file may always include its own folder."""

import os
import re
import sys

BELOW_APP = ["base", "config", "link", "journal", "tracking", "report", "control", "console", "rotctl", "auth", "page"]

# Each layer and the layers it may include.
ALLOWED = {
    "base": [],
    "config": ["base"],
    "link": ["base"],
    "journal": ["base"],
    "orbit": ["base"],
    "sim": ["base"],
    "tracking": ["base", "config"],
    "report": ["base", "config"],
    "control": ["base", "config", "link", "journal", "tracking", "report"],
    "console": ["base", "config", "link", "journal", "tracking", "report", "control"],
    "rotctl": ["base", "config", "link", "tracking"],
    "auth": ["base"],
    "page": ["base", "config", "link", "journal", "tracking", "report", "control", "console", "rotctl", "auth"],
    "app": BELOW_APP,
    "resources": BELOW_APP,
    "tools/rcu2sim": ["base", "link", "sim"],
    "tools/trackfeed": ["base", "config", "tracking", "orbit"],
}

# Includes that run the wrong way today, each with its reason; the list only
# ever shrinks.
EXCEPTIONS = {
}

# Folders whose files may include anything, and folders that hold no sources.
UNCHECKED = {"tests", "bench", "fuzz", "examples", "scripts", "packaging"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^Q[A-Za-z]")


def layer_of(path):
    """The layer of a file given by its path from the root; None when unchecked."""
    parts = path.split("/")
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    if parts[0] == "resources":
        return "resources"
    return parts[0] if len(parts) > 1 else None


def sources(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build") and d not in UNCHECKED]
            continue
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(rel, name).replace(os.sep, "/")


def check(root):
    faults = []
    for path in sources(root):
        layer = layer_of(path)
        if layer is None:
            continue
        if layer not in ALLOWED:
            faults.append(f"{path}: no row for {layer} in the table of {__file__}")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        is_qt = re.search(r"_qt(core)?\.(cpp|h)$", path) is not None
        for kind, name in INCLUDE.findall(text):
            if kind == "<":
                if not is_qt and QT_HEADER.match(name):
                    faults.append(f"{path}: a core file includes the Qt header <{name}>")
                continue
            if "/" not in name:
                continue
            target = layer_of(name)
            if target is None or target == layer:
                continue
            if target not in ALLOWED[layer] and (path, name) not in EXCEPTIONS:
                faults.append(f"{path}: {layer} may not include {name} ({target})")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    print(f"check_layers: {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
