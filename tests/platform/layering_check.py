#!/usr/bin/env python3
"""Fails when a file of the window shell includes from a folder above its own.

Usage: layering_check.py PLATFORM_DIR
"""
import pathlib
import re
import sys

# Lowest first; "" is the top of platform/, the shell's face. A folder may include from its own
# folder and from those before it.
LAYERS = ["support", "runtime", "acl", "assets", "bridge", "plugins", "", "gtk"]
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]platform/([^">]+)[">]')


def folder(relative):
    parts = pathlib.PurePosixPath(relative).parts
    return parts[0] if len(parts) > 1 else ""


def name(layer):
    return layer + "/" if layer else "the top of platform/"


def main():
    root = pathlib.Path(sys.argv[1])
    files = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cpp", ".c"))
    faults, includes = [], 0
    for path in files:
        own = folder(path.relative_to(root).as_posix())
        if own not in LAYERS:
            faults.append(f"{path}: {name(own)} is not among the layers of this check")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            includes += 1
            other = folder(match.group(1))
            if other not in LAYERS or LAYERS.index(other) > LAYERS.index(own):
                faults.append(f"{path}:{number}: {name(own)} includes platform/{match.group(1)}, "
                              f"which is not below it")
    if not files or not includes:
        faults.append(f"{root}: no files or no includes of platform/ found")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"layering: {includes} includes of platform/ in {len(files)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
