#!/usr/bin/env python3
"""clang-tidy over the repository's own sources in one or more compile databases, in parallel.

Files of the build folders (moc's output) and headers from outside the repository are left
out; a file in more than one database is checked once, as the first one builds it. A
header's finding is reported once however many files include it. Prints the findings
sorted by place, then a count per check; exits 1 if there is any finding.

    tools/lint/tidy.py BUILD [BUILD...] [-j JOBS] [--checks CHECKS] [--list]

--checks overrides the checks of .clang-tidy (for trying checks out); --list prints
"file:line: check" only, one line per finding.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-14")
DIAGNOSTIC = re.compile(r"^(?P<file>/[^:]+):(?P<line>\d+):(?P<col>\d+): (?P<kind>warning|error): .*?"
                        r"(?: \[(?P<check>[\w.,-]+)\])?$")


def own_sources(builds):
    """{file: the build folder whose database compiles it}, for the repository's files."""
    files = {}
    for build in builds:
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            entries = json.load(f)
        for e in entries:
            path = os.path.realpath(os.path.join(e["directory"], e["file"]))
            if path.startswith(ROOT + os.sep) and not any(path.startswith(b + os.sep) for b in builds):
                files.setdefault(path, build)
    return files


def header_filter():
    # The repository's own folders by name, so that build folders inside it stay out.
    tops = sorted(d for d in os.listdir(ROOT) if os.path.isdir(os.path.join(ROOT, d)) and not d.startswith(".") and
                  not os.path.isfile(os.path.join(ROOT, d, "CMakeCache.txt")))
    return "^" + re.escape(ROOT) + "/(" + "|".join(re.escape(t) for t in tops) + ")/"


def run(path, build, checks, headers):
    cmd = [TIDY, "-p", build, "--quiet", "--header-filter=" + headers, path]
    if checks:
        cmd.insert(1, "--checks=" + checks)
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    return path, done.returncode, done.stdout


def parse(output):
    """(key, text) per diagnostic: the warning or error line with its notes and snippets."""
    found, key, text = [], None, []
    for line in output.splitlines():
        m = DIAGNOSTIC.match(line)
        if m:
            if key:
                found.append((key, "\n".join(text)))
            rel = os.path.relpath(m["file"], ROOT)
            key = (rel, int(m["line"]), int(m["col"]), m["check"] or "clang-diagnostic-" + m["kind"])
            text = [rel + line[len(m["file"]):]]
        elif key:
            text.append(line)
    if key:
        found.append((key, "\n".join(text)))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("builds", nargs="+", metavar="build")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--checks")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    builds = [os.path.realpath(b) for b in args.builds]

    files = own_sources(builds)
    if not files:
        sys.exit(f"tidy.py: no sources of {ROOT} in the compile databases of {' '.join(builds)}")
    headers = header_filter()
    findings, failed = {}, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, code, output in pool.map(lambda p: run(p, files[p], args.checks, headers), sorted(files)):
            diagnostics = parse(output)
            for key, text in diagnostics:
                findings.setdefault(key, text)
            if code != 0 and not diagnostics:
                failed.append((path, output))

    for path, output in failed:
        print(f"{os.path.relpath(path, ROOT)}: {TIDY} failed\n{output}")
    per_check = collections.Counter(k[3] for k in findings)
    for key in sorted(findings):
        print(f"{key[0]}:{key[1]}: {key[3]}" if args.list else findings[key])
    if not args.list:
        for check, n in sorted(per_check.items()):
            print(f"{n:5d}  {check}")
        print(f"clang-tidy: {len(files)} files, {len(findings)} findings")
    return 1 if findings or failed else 0


if __name__ == "__main__":
    sys.exit(main())
