#!/usr/bin/env python3
"""Checks that includes go one way: app -> engine -> link -> common, station on common only,
and Qt only in the window's files and in the tests and benchmarks of the window.

Every include is resolved the way the compiler resolves it here (next to the including file,
then from the repository's root), so "../app/Main.h" counts as much as "app/Main.h". An
include that names no file of the repository is a system or library header; of those only
Qt's are checked. Prints one line per finding (file:line: what) and exits 1 if there is any.

    tools/lint/layers.py [ROOT]        ROOT defaults to the repository this file is in
"""

import fnmatch
import os
import re
import subprocess
import sys

# Which top folders each folder's files may include; a folder not named here (tests, bench,
# fuzz, ...) sits on top and may include any of them.
ALLOWED = {
    "common": {"common"},
    "link": {"common", "link"},
    "engine": {"common", "link", "engine"},
    "station": {"common", "station"},
    "app": {"common", "link", "engine", "app"},
}

# Pairs of (files, what they must not include) inside a folder's rule.
FORBIDDEN = [
    ("app/cli/**", "app/window/**", "the batch front end includes the window"),
]

# Files that may include Qt: the window (app/window/) and its tests and benchmarks.
QT_ALLOWED = [
    "app/window/**",
    "tests/gui/**",
    "tests/load/Gui*",
    "bench/gui/**",
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/.*|Qt\w*)$")
MOC_OUTPUT = re.compile(r"(^|/)(moc_[^/]*|[^/]*\.moc|ui_[^/]*\.h)$")
SOURCE = re.compile(r"\.(cpp|h)$")


def matches(path, patterns):
    # fnmatch's "*" crosses "/", which is what "**" means here.
    return any(fnmatch.fnmatchcase(path, p.replace("**", "*")) for p in patterns)


def sources(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "*.cpp", "*.h"], check=True,
                             capture_output=True).stdout.decode()
        return sorted(p for p in out.split("\0") if p)
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            found += [os.path.relpath(os.path.join(folder, f), root) for f in files if SOURCE.search(f)]
        return sorted(found)


def resolve(root, including, name, quoted):
    """The repository path an include names, or None for a header from elsewhere."""
    candidates = [os.path.join(os.path.dirname(including), name)] if quoted else []
    candidates.append(name)
    for c in candidates:
        path = os.path.normpath(c)
        if not path.startswith("..") and os.path.isfile(os.path.join(root, path)):
            return path.replace(os.sep, "/")
    return None


def check_include(path, target, name):
    """What is wrong with file `path` including `name` (resolved to `target`), or None."""
    if target is None:
        if (QT_HEADER.match(name) or MOC_OUTPUT.search(name)) and not matches(path, QT_ALLOWED):
            return f"Qt include <{name}> outside the window's files"
        return None
    top, other = path.split("/")[0], target.split("/")[0]
    if top in ALLOWED and other not in ALLOWED[top]:
        return f"{top}/ includes {target}"
    for files, forbidden, what in FORBIDDEN:
        if matches(path, [files]) and matches(target, [forbidden]):
            return f"{what}: {target}"
    return None


def check(root):
    findings = []
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(2).strip()
                target = resolve(root, path, name, m.group(1) == '"')
                problem = check_include(path, target, name)
                if problem:
                    findings.append(f"{path}:{number}: {problem}")
    return findings


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    findings = check(os.path.abspath(root))
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
