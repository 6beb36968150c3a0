#!/usr/bin/env python3
"""Cases for check-layers.py: small trees, each with the fault it must find (or none)."""

import importlib.util
import os
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_layers", os.path.join(here, "check-layers.py"))
layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(layers)

ALLOWED = "tav/pixel/conform* tav/color/*\n# a comment\n"
NO_RULES = "# a comment\n"

# (name, {path: text}, expected fault text or None[, the rules; none unless given])
CASES = [
    ("same folder", {"tav/pixel/a.cpp": '#include "tav/pixel/b.h"\n', "tav/pixel/b.h": ""}, None),
    ("downwards", {"tav/geometry/a.cpp": '#include "tav/pixel/b.h"\n#include "tav/core/c.h"\n'}, None),
    ("upwards", {"tav/core/a.h": '#include "tav/bilevel/b.h"\n'}, "'bilevel' stands above 'core'"),
    ("upwards, angle form", {"tav/pixel/a.cpp": "#  include <tav/tiff/b.h>\n"}, "'tiff' stands above 'pixel'"),
    ("into the viewer", {"tav/formats/a.cpp": '#include "viewer/v.h"\n'}, "'viewer' stands above 'formats'"),
    ("listed exception", {"tav/pixel/conform.cpp": '#include "tav/color/convert.h"\n'}, None, ALLOWED),
    ("exception is per file", {"tav/pixel/conform.cpp": '#include "tav/color/convert.h"\n',
                               "tav/pixel/kernel.cpp": '#include "tav/color/convert.h"\n'}, "stands above", ALLOWED),
    ("rule that matches nothing", {"tav/pixel/kernel.cpp": '#include "tav/core/b.h"\n'},
     "allowed.txt:1: rule 'tav/pixel/conform* tav/color/*' waives no upward include", ALLOWED),
    ("rule that matches only a downward include", {"tav/pixel/conform.cpp": '#include "tav/core/b.h"\n'},
     "waives no upward include", ALLOWED),
    ("folder cycle through a waiver", {"tav/pixel/conform.cpp": '#include "tav/color/convert.h"\n',
                                       "tav/color/convert.h": '#include "tav/pixel/kernel.h"\n',
                                       "tav/pixel/kernel.h": ""},
     "folder cycle among: color, pixel (tav/color/convert.h:1 includes tav/pixel/kernel.h; "
     "tav/pixel/conform.cpp:1 includes tav/color/convert.h)", ALLOWED),
    ("folder cycle at one level", {"tav/mrc/a.cpp": '#include "tav/formats/b.h"\n',
                                   "tav/formats/c.cpp": '#include "tav/mrc/d.h"\n'},
     "folder cycle among: formats, mrc"),
    ("three-folder cycle", {"tav/pixel/conform.cpp": '#include "tav/color/a.h"\n',
                            "tav/color/b.cpp": '#include "tav/geometry/c.h"\n',
                            "tav/geometry/d.cpp": '#include "tav/pixel/e.h"\n'},
     "folder cycle among: color, geometry, pixel", ALLOWED),
    ("one-way folders are no cycle", {"tav/color/a.cpp": '#include "tav/geometry/b.h"\n#include "tav/pixel/c.h"\n',
                                      "tav/geometry/d.cpp": '#include "tav/pixel/e.h"\n'}, None),
    ("same level", {"tav/mrc/a.cpp": '#include "tav/formats/b.h"\n'}, None),
    ("unknown folder", {"tav/misc/a.cpp": '#include "tav/core/b.h"\n'}, "no place in the layer order"),
    ("two-file cycle", {"tav/core/a.h": '#include "tav/core/b.h"\n', "tav/core/b.h": '#include "tav/core/a.h"\n'},
     "include cycle among: tav/core/a.h, tav/core/b.h"),
    ("three-file cycle", {"tav/core/a.h": '#include "tav/core/b.h"\n', "tav/core/b.h": '#include "tav/core/c.h"\n',
                          "tav/core/c.h": '#include "tav/core/a.h"\n'}, "include cycle among: tav/core/a.h"),
    ("self include", {"tav/core/a.h": '#include "tav/core/a.h"\n'}, "include cycle among: tav/core/a.h"),
    ("diamond is no cycle", {"tav/core/a.h": '#include "tav/core/b.h"\n#include "tav/core/c.h"\n',
                             "tav/core/b.h": '#include "tav/core/d.h"\n', "tav/core/c.h": '#include "tav/core/d.h"\n',
                             "tav/core/d.h": ""}, None),
    ("detail from a source", {"tav/pixel/a.cpp": '#include "tav/pixel/detail/b.h"\n'}, None),
    ("detail from detail", {"tav/pixel/detail/a.h": '#include "tav/pixel/detail/b.h"\n'}, None),
    ("detail from a public header, installed with it", {"tav/pixel/a.h": '#include "tav/pixel/detail/b.h"\n'},
     None),
    ("another folder's detail from a public header", {"tav/geometry/a.h": '#include "tav/pixel/detail/b.h"\n'},
     "a detail/ header is private to its folder"),
    ("detail of another folder", {"tav/geometry/a.cpp": '#include "tav/pixel/detail/b.h"\n'},
     "a detail/ header is private to its folder"),
    ("core's detail from another folder", {"tav/color/a.cpp": '#include "tav/core/detail/b.h"\n'}, None),
    ("core's detail from a public header", {"tav/color/a.h": '#include "tav/core/detail/b.h"\n'}, None),
    ("umbrella with every public header", {"tav/tav.h": '#include "tav/core/a.h"\n#include "tav/pixel/b.h"\n',
                                           "tav/core/a.h": "", "tav/pixel/b.h": "",
                                           "tav/pixel/detail/c.h": "", "tav/pixel/b.cpp": ""}, None),
    ("public header left out of the umbrella", {"tav/tav.h": '#include "tav/core/a.h"\n',
                                                "tav/core/a.h": "", "tav/tiff/b.h": ""},
     "tav/tiff/b.h: a public header that tav/tav.h does not include"),
    ("detail header in the umbrella", {"tav/tav.h": '#include "tav/core/a.h"\n#include "tav/core/detail/b.h"\n',
                                       "tav/core/a.h": "", "tav/core/detail/b.h": ""},
     "tav/tav.h: includes tav/core/detail/b.h, a detail/ header"),
    ("commented out", {"tav/core/a.h": '// #include "tav/tiff/b.h"\n'}, None),
]


def run(files, allowed):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        rules = os.path.join(root, "allowed.txt")
        with open(rules, "w", encoding="utf-8") as f:
            f.write(allowed)
        return layers.check(root, rules)


def main():
    failed = 0
    for name, files, expected, *rules in CASES:
        faults = run(files, rules[0] if rules else NO_RULES)
        ok = (not faults) if expected is None else (len(faults) == 1 and expected in faults[0])
        if not ok:
            failed += 1
            print(f"FAIL {name}: expected {expected!r}, got {faults}", file=sys.stderr)
    bad_rules = run({"tav/core/a.h": ""}, allowed="only-one-word\n")
    if len(bad_rules) != 1 or "expected '<including file> <included file>'" not in bad_rules[0]:
        failed += 1
        print(f"FAIL malformed rule: got {bad_rules}", file=sys.stderr)
    print(f"check-layers cases: {len(CASES) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
