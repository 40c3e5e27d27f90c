#!/usr/bin/env python3
"""Holds docs/ARCHITECTURE.md to the tree it describes.

Every path the document names must exist in the repository, no line may be longer than
MAX_LINE characters, and the whole may not pass MAX_BYTES bytes (as `wc -c` counts them), so the
document stays a map a newcomer reads in an hour while the detail lives beside the code. A path is a run of name characters with at least one slash whose first
folder is one the repository has: a top-level folder (runtimes/, tools/, scripts/, bench/,
docs/, ...), a folder of the application (src/, tests/, resources/, found under
runtimes/desktop), a source folder (ui/, runtime/, render/, ..., under runtimes/desktop/src) or
a folder of one library's group (renderer/ under render/, main/ under app/, auth/ under net/, ...). A `*`
in a path is a wildcard that must match something. A source file named alone in backticks
(`view.cpp`, `drafts.hpp`, `site_io.mjs`) must be a file somewhere in the tree. Paths inside addresses and under placeholders
(`$XDG_STATE_HOME/...`, `~/.kel/...`, `<home>/.hox/...`, `/proc/...`) are not the repository's
and are left alone.

Usage: check_architecture_doc.py REPO_ROOT [DOCUMENT]
Prints one line per fault and exits 1 when there is any, else prints a summary and exits 0.
"""

import glob
import os
import re
import sys

MAX_LINE = 300
MAX_BYTES = 40_000

# Folders at the repository's top whose names the document may start a path with. Build
# outputs (build/, node/) are not in the tree and are not checked.
TOP_FOLDERS = ("runtimes", "tools", "scripts", "bench", "docs", "cmake", "packages", "tinkets",
               "fuzz")
APP_FOLDERS = ("src", "tests", "resources")
APP_DIR = os.path.join("runtimes", "desktop")
SRC_DIR = os.path.join(APP_DIR, "src")
# Source folders whose library builds from several folders of its own, named alone in the text.
GROUP_DIRS = tuple(os.path.join(SRC_DIR, name) for name in ("net", "render", "voice_app", "app"))

# A character that may continue a path; one of these just before a match means the match is
# the tail of something longer (an address, a hidden folder, a placeholder's path).
NAME = r"[A-Za-z0-9_.*+\-]"
PATH = re.compile(r"(?<![A-Za-z0-9_.*+\-/~$>}])(" + r"[A-Za-z0-9_]" + NAME + r"*(?:/" + NAME + r"+)+/?"
                  r"|[A-Za-z0-9_]" + NAME + r"*/)")


# Names written alone that must be files of the tree; files the program writes at run time
# (`language.json`) are named with other extensions or with their folder.
SOURCE_FILE = re.compile(r"`([A-Za-z0-9_][A-Za-z0-9_.+\-]*\.(?:cpp|hpp|h|mjs|js|ts|py|sh|cmake|tsv|txt|md))`")
# Folders that hold no sources of the tree: build outputs and installed packages.
SKIPPED_FOLDERS = {".git", "node_modules", "node"}


def file_names(root):
    names = set()
    for folder, subdirs, files in os.walk(root):
        subdirs[:] = [d for d in subdirs if d not in SKIPPED_FOLDERS and not d.startswith("build")]
        names.update(files)
    return names


def subfolders(path):
    try:
        return {entry.name for entry in os.scandir(path) if entry.is_dir()}
    except FileNotFoundError:
        return set()


def path_bases(root):
    """Maps each first folder a path may start with to the folder it is relative to."""
    bases = {}
    for group in GROUP_DIRS:
        for name in subfolders(os.path.join(root, group)):
            bases[name] = group
    for name in subfolders(os.path.join(root, SRC_DIR)):
        bases[name] = SRC_DIR
    for name in APP_FOLDERS:
        bases[name] = APP_DIR
    for name in TOP_FOLDERS:
        bases[name] = ""
    return bases


def named_paths(line):
    for match in PATH.finditer(line):
        token = match.group(1).rstrip(".")
        if token:
            yield token


def exists(root, relative):
    full = os.path.join(root, relative)
    if "*" in relative:
        return bool(glob.glob(full))
    return os.path.exists(full)


def check(root, text):
    """Returns the faults of `text` as lines of "line N: what"."""
    bases = path_bases(root)
    names = None
    faults = []
    size = len(text.encode("utf-8"))
    if size > MAX_BYTES:
        faults.append(f"{size} bytes, more than {MAX_BYTES}: move detail into comments beside its code")
    for number, line in enumerate(text.splitlines(), start=1):
        if len(line) > MAX_LINE:
            faults.append(f"line {number}: {len(line)} characters, more than {MAX_LINE}")
        for token in named_paths(line):
            first = token.split("/", 1)[0]
            if first not in bases:
                continue
            relative = os.path.join(bases[first], token)
            if not exists(root, relative):
                faults.append(f"line {number}: names {token}, but {relative} does not exist")
        for name in SOURCE_FILE.findall(line):
            if names is None:
                names = file_names(root)
            if name not in names:
                faults.append(f"line {number}: names {name}, but no file of that name exists")
    return faults


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    root = argv[1]
    document = argv[2] if len(argv) == 3 else os.path.join(root, "docs", "ARCHITECTURE.md")
    try:
        with open(document, encoding="utf-8") as f:
            text = f.read()
    except OSError as error:
        print(f"check_architecture_doc: cannot read {document}: {error.strerror}", file=sys.stderr)
        return 2
    faults = check(root, text)
    for fault in faults:
        print(f"{document}: {fault}")
    if faults:
        return 1
    print(f"{document}: every named path exists, no line is longer than {MAX_LINE} characters "
          f"and the whole is within {MAX_BYTES} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
