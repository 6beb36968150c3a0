#!/usr/bin/env python3
"""Lists the headers (tav/...) that a library source includes before anything else: compiling that
source on its own already proves the header self-contained, so the install check compiles only the
other installed headers alone (detail/ ones too: those an installed header includes are installed).
A source counts only when the include is its first preprocessor line (no macro defined before it).

Usage: headers-proven.py <source root>   (prints a ;-separated list)
"""
import glob
import os
import re
import sys

DIRECTIVE = re.compile(r"\s*#\s*(\w+)\s*(.*)")


def first_directive(path):
    """The first preprocessor line of the file as (directive, rest), comments skipped."""
    in_comment = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            s = line
            if in_comment:
                end = s.find("*/")
                if end < 0:
                    continue
                s = s[end + 2:]
                in_comment = False
            s = re.sub(r"/\*.*?\*/", "", s)
            if "/*" in s:
                s, in_comment = s[: s.index("/*")], True
            s = s.split("//", 1)[0]
            if not s.strip():
                continue
            m = DIRECTIVE.match(s)
            return (m.group(1), m.group(2).strip()) if m else (None, s)
    return (None, "")


def main():
    root = sys.argv[1]
    proven = set()
    for src in glob.glob(os.path.join(root, "tav", "**", "*.cpp"), recursive=True):
        kind, rest = first_directive(src)
        m = re.fullmatch(r'"(tav/[^"]+\.h)"', rest) if kind == "include" else None
        if m and os.path.isfile(os.path.join(root, m.group(1))):
            proven.add(m.group(1))
    print(";".join(sorted(proven)))


if __name__ == "__main__":
    main()
