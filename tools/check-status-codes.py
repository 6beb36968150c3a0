#!/usr/bin/env python3
"""Refuses a status code written as a number where a report is made, a status variable is set or a
status is compared: every code has its name in tav/core/status_codes.h, and a bare number hides which
one is meant. Also holds tav_status_name's table (core/status.cpp) to the header. With --fix, writes
the names in (a shared warning value is named by hand)."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
NAMES_FILE = ROOT / "tav" / "core" / "status_codes.h"
NAMES_TABLE = ROOT / "tav" / "core" / "status.cpp"
FOLDERS = ("tav", "viewer", "tests")
# Where a number stands for a status code; group "code" is the number. The calls that take a code
# first (the report and the helpers that wrap it); a status variable or value set or compared
# (status, status_, x.status(), h->status), on either side; a test's check of a status.
CODE_AT = [
    re.compile(r"(?<!Failure )\b(?:tav_report|report|fail|set_centre_status|set_status)\(\s*(?P<code>-?\d+)\s*[,)]"),
    re.compile(r"\b\w*status\w*(?:\(\)\s*(?:==|!=)|\s*(?:==|!=|=))\s*(?P<code>-?\d+)\b(?![.\w])"),
    re.compile(r"(?<![\w.])(?P<code>-?\d+)\s*(?:==|!=)\s*[\w.>-]*status\w*\b"),
    re.compile(r"\b(?:EXPECT|ASSERT)_(?:EQ|NE)\(\s*[^,()]*status\w*(?:\(\))?\s*,\s*(?P<code>-?\d+)\s*\)"),
]
NAME = re.compile(r"inline constexpr int (k\w+) = (-?\d+);")
# A test of the centre itself, whose codes stand for any code, says so on the line.
ANY_CODE = "// any code"
# Commands and counts that share a value with a status but are not one.
NOT_STATUS = re.compile(r"\bkLock\w+")


def names():
    """Every value's names, in the header's order."""
    found = {}
    for name, value in NAME.findall(NAMES_FILE.read_text()):
        if NOT_STATUS.match(name):
            continue
        found.setdefault(int(value), []).append(name)
    return found


def sources():
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix in (".cpp", ".h") and path != NAMES_FILE:
                yield path


def table_faults(known):
    """tav_status_name's rows: one per value, with every name the header gives it."""
    rows = dict(re.findall(r"\{tav::(k\w+), \"([\w/]+)\"\}", NAMES_TABLE.read_text()))
    value_of = {n: v for v, ns in known.items() for n in ns}
    faults = []
    listed = {}
    for name, text in rows.items():
        if name not in value_of:
            faults.append(f"status.cpp: {name} is not in status_codes.h")
            continue
        listed[value_of[name]] = text
    for value, ns in known.items():
        if value not in listed:
            faults.append(f"status.cpp: no row names status {value}")
        elif listed[value] != "/".join(ns):
            faults.append(f"status.cpp: the row of status {value} names {listed[value]}, not {'/'.join(ns)}")
    return faults


def main():
    fix = "--fix" in sys.argv[1:]
    known = names()
    faults = table_faults(known)
    for path in sources():
        text = path.read_text()
        if not any(rx.search(text) for rx in CODE_AT):
            continue
        rel = path.relative_to(ROOT)
        lines = text.split("\n")
        changed = False
        for i, line in enumerate(lines):
            if ANY_CODE in line:
                continue
            spans = []
            for rx in CODE_AT:
                for m in rx.finditer(line):
                    spans.append(m.span("code"))
            for start, end in sorted(set(spans), reverse=True):
                code = int(line[start:end])
                ns = known.get(code)
                if not ns:
                    faults.append(f"{rel}:{i + 1}: status {code} has no name in status_codes.h")
                # Warnings share values across readers with different meanings: those are named by
                # hand; an error's first name is its general one.
                elif (code > 0 and len(ns) > 1) or not fix:
                    faults.append(f"{rel}:{i + 1}: status {code} written as a number; use its name"
                                  f" ({' or '.join(ns)}) from tav/core/status_codes.h")
                else:
                    line = line[:start] + "tav::" + ns[0] + line[end:]
                    changed = True
            lines[i] = line
        if fix and changed:
            new = "\n".join(lines)
            if '#include "tav/core/status_codes.h"' not in new:
                new = add_include(new)
            path.write_text(new)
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
