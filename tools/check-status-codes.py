#!/usr/bin/env python3
"""Refuses a status code written as a number where a report is made: every code has its name in
tav/core/status_codes.h, and a bare number hides which one is meant. With --fix, writes the names in."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
NAMES_FILE = ROOT / "tav" / "core" / "status_codes.h"
FOLDERS = ("tav", "viewer")
# The calls that take a status code first: the report itself and the helpers that wrap it.
CALL = re.compile(r"\b(tav_report|report|fail|set_centre_status|set_status)\(\s*(-?\d+)\s*([,)])")
NAME = re.compile(r"inline constexpr int (k\w+) = (-?\d+);")
# Commands and counts that share a value with a status but are not one.
NOT_STATUS = re.compile(r"\bkLock\w+")


def names():
    found = {}
    for name, value in NAME.findall(NAMES_FILE.read_text()):
        if NOT_STATUS.match(name):
            continue
        found.setdefault(int(value), name)
    return found


def sources():
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix in (".cpp", ".h") and path != NAMES_FILE:
                yield path


def main():
    fix = "--fix" in sys.argv[1:]
    known = names()
    faults = []
    for path in sources():
        text = path.read_text()
        if not CALL.search(text):
            continue

        def named(m):
            code = int(m.group(2))
            # Warnings share values across readers with different meanings: those are named by hand.
            if code > 0:
                faults.append(f"{path.relative_to(ROOT)}: warning {code} is named by hand")
                return m.group(0)
            if code not in known:
                faults.append(f"{path.relative_to(ROOT)}: status {code} has no name in status_codes.h")
                return m.group(0)
            return f"{m.group(1)}(tav::{known[code]}{m.group(3)}"

        if fix:
            new = CALL.sub(named, text)
            if new != text:
                if '#include "tav/core/status_codes.h"' not in new:
                    new = add_include(new)
                path.write_text(new)
            continue
        for line_no, line in enumerate(text.splitlines(), 1):
            for m in CALL.finditer(line):
                faults.append(f"{path.relative_to(ROOT)}:{line_no}: status {m.group(2)} written as a number;"
                              f" use its name from tav/core/status_codes.h")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def add_include(text):
    lines = text.split("\n")
    last = max((i for i, line in enumerate(lines) if line.startswith('#include "')), default=None)
    if last is None:
        last = max((i for i, line in enumerate(lines) if line.startswith("#include")), default=0)
    lines.insert(last + 1, '#include "tav/core/status_codes.h"')
    return "\n".join(lines)


if __name__ == "__main__":
    sys.exit(main())
