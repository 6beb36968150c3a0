#!/usr/bin/env python3
"""Groups a target's sources into unity batches that cannot clash.

Files whose namespace-scope names (anonymous-namespace helpers, static and const objects, types,
using-declarations) meet go to different batches, so no batch sees two definitions of one name or
one file's helper as another file's overload. A file that opens a namespace with a file-scope
`using namespace`, or defines a macro it does not undefine, goes after the plain files of its batch,
which share at most one such set. Files that re-include themselves through Highway
(HWY_TARGET_INCLUDE) and the files named with --alone compile on their own.

Usage: unity-groups.py --target NAME --batch N [--alone FILE]... --out FILE.cmake SOURCE...
Writes a CMake file setting each grouped source's UNITY_GROUP and the target's source order.
"""
import argparse
import functools
import os
import re
import sys

KEYWORDS = set("""
alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class const
consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default
delete do double dynamic_cast else enum explicit export extern false float for friend goto if
inline int long mutable namespace new noexcept not nullptr operator or private protected public
register reinterpret_cast requires return short signed sizeof static static_assert static_cast
struct switch template this thread_local throw true try typedef typeid typename union unsigned
using virtual void volatile wchar_t while final override
""".split())

TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\d[\w.']*|\S")


def strip(text):
    """Returns the text without comments, literals and preprocessor lines, and the macros it
    defines without undefining them."""
    out = []
    defined, undefined = set(), set()
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            j = i
            while j < n and text[j] != "\n":
                j = j + 2 if text[j] == "\\" and j + 1 < n else j + 1
            directive = text[i:j]
            m = re.match(r"#\s*(define|undef)\s+(\w+)", directive)
            if m:
                (defined if m.group(1) == "define" else undefined).add(m.group(2))
            out.append("\n" * directive.count("\n"))
            i = j
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 20])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
            continue
        if c == "\n":
            line_start = True
        out.append(c)
        i += 1
    return "".join(out), defined - undefined


@functools.lru_cache(maxsize=None)
def scan(path):
    """Returns the names declared at namespace scope, the namespaces used and macros left defined,
    whether the file re-includes itself, the names by namespace and the quoted includes."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    text, macros = strip(raw)
    tokens = TOKEN.findall(text)
    names, used = set(), set("#" + m for m in macros)
    by_ns = {}  # names by the namespace that declares them ("a::b", "" for the global one)
    path_ = []  # the names of the open namespaces

    def add(name):
        names.add(name)
        by_ns.setdefault("::".join(x for x in path_ if x), set()).add(name)

    scopes = []  # "ns", "enum" or "block" for each open brace
    stmt = []  # tokens of the statement so far at the current namespace scope
    paren = 0
    angle = 0
    init = False
    for k, t in enumerate(tokens):
        at_ns = all(s == "ns" for s in scopes)
        nxt = tokens[k + 1] if k + 1 < len(tokens) else ""
        prev = tokens[k - 1] if k else ""
        if t == "{":
            if at_ns and paren == 0:
                head = [x for x in stmt if x != "inline"]
                if head[:1] == ["namespace"] or head[:2] == ["extern", '""']:
                    kind = "ns"
                elif "enum" in head and "(" not in head:
                    kind = "enum" if not ({"class", "struct"} & set(head)) else "block"
                else:
                    kind = "block"
                scopes.append(kind)
                if kind == "ns":
                    path_.append("".join(head[1:]) if head[:1] == ["namespace"] else "")
                stmt = []
                init = False
            else:
                scopes.append("block")
            continue
        if t == "}":
            if scopes and scopes.pop() == "ns":
                path_.pop()
            if all(s == "ns" for s in scopes):
                stmt = []
            continue
        if scopes and scopes[-1] == "enum" and all(s == "ns" for s in scopes[:-1]):
            if re.match(r"[A-Za-z_]", t) and nxt in (",", "=", "}") and prev in ("{", ","):
                add(t)
            continue
        if not at_ns:
            continue
        if t in "(":
            paren += 1
        elif t == ")":
            paren -= 1
        if t == ";" and paren == 0:
            if stmt[:2] == ["using", "namespace"]:
                used.add("".join(stmt[2:]))
            elif stmt[:1] == ["using"] and "=" not in stmt and stmt[-1:] and re.match(r"\w", stmt[-1]):
                # The same using-declaration may stand in several files of a batch.
                add(stmt[-1] + "=@" + "".join(stmt[1:]).lstrip(":"))
            elif stmt[:1] == ["using"] and len(stmt) > 3 and stmt[2] == "=":
                # Aliases of one type may meet: "name=namespace|type" tells them apart. A type
                # spelled from std and built-in types alone means the same in every namespace:
                # "name=*|type".
                target = "".join(stmt[3:]).lstrip(":")
                words = re.findall(r"(?:\w+::)*\w+", target)
                anywhere = all(w.startswith("std::") or w in KEYWORDS or w[0].isdigit() for w in words)
                where = "*" if anywhere else "::".join(x or "{}" for x in path_)
                add(stmt[1] + "=" + where + "|" + target)
            stmt = []
            angle = 0
            init = False
            continue
        stmt.append(t)
        if paren:
            continue
        if t == ":" and prev == ")":
            init = True  # a constructor's member initializers name no new entity
        if init:
            continue
        if t == "template" and nxt == "<":
            angle = -1  # skip the template's parameter list
            continue
        if angle:
            if t == "<":
                angle = 1 if angle == -1 else angle + 1
            elif t == ">":
                angle -= 1
            continue
        if t == "operator":
            j, op = k + 1, ""
            while j < len(tokens) and tokens[j] != "(" and j < k + 4:
                op += tokens[j]
                j += 1
            add("operator" + op)
            continue
        if not re.match(r"[A-Za-z_]", t) or t in KEYWORDS or prev in ("::", ".", "->"):
            continue
        if stmt[0] == "using":
            pass  # an alias is taken whole at its semicolon
        elif prev in ("struct", "class", "union", "enum") and nxt != "::":
            add(t)
        elif nxt in ("(", "=", "{", ";", "[") and not (nxt == "(" and re.fullmatch(r"[A-Z0-9_]+", t)):
            if stmt[:1] != ["namespace"]:
                add(t)
    includes = re.findall(r'^\s*#\s*include\s*"([^"]+)"', raw, re.M)
    return names, frozenset(used), "HWY_TARGET_INCLUDE" in raw, by_ns, includes


ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
_headers = {}


def header(path):
    if path not in _headers:
        _headers[path] = None  # an include cycle sees the header unresolved
        _headers[path] = resolve(path, scan(path))
    return _headers[path] or scan(path)


def included(src):
    """The project headers a file includes, directly or not."""
    out, seen = [], set()
    todo = [(os.path.dirname(src), inc) for inc in scan(src)[4]]
    while todo:
        base, inc = todo.pop()
        for d in (base, ROOT, os.path.join(ROOT, "tests")):
            p = os.path.realpath(os.path.join(d, inc))
            if os.path.isfile(p):
                break
        else:
            continue
        if p in seen:
            continue
        seen.add(p)
        out.append(p)
        todo += [(os.path.dirname(p), i) for i in scan(p)[4]]
    return out


def resolve(src, info):
    """The scan with each alias or using-declaration that names a project header's alias of a std
    type taken as that alias ("name=*|type"), so that the ways of naming one type do not meet."""
    names, used, self_including, by_ns, includes = info
    qualified = re.compile(r"(?:@|[^|]*\|)((?:\w+::)+)(\w+)$")
    heads = None

    def target(n):
        nonlocal heads
        base, _, rest = n.partition("=")
        m = qualified.fullmatch(rest) if rest and not rest.startswith("*|") else None
        if not m or m.group(1).startswith("std::"):
            return n
        space, name = m.group(1)[:-2], m.group(2)
        if heads is None:
            heads = [info] + [header(p) for p in included(src)]
        for h in heads:
            for ns, declared in h[3].items():
                if ns == space or ns.endswith("::" + space):
                    for d in declared:
                        if d.startswith(name + "=*|"):
                            return base + d[len(name):]
        return n

    names = {target(n) for n in names}
    by_ns = {ns: {target(n) for n in declared} for ns, declared in by_ns.items()}
    return names, used, self_including, by_ns, includes


def imported(src, spaces):
    """Names that the file's `using namespace` directives bring in from the project's headers."""
    out = set()
    for p in included(src):
        info = header(p)
        for space in spaces:
            for ns, names in info[3].items():
                if ns == space or ns.endswith("::" + space):
                    out |= names
    return out


def meets(names, known):
    """Whether a name clashes with the names already in a batch (one alias of one type does not)."""
    for n in names:
        seen = known.get(n.split("=")[0])
        if seen and ("=" not in n or seen != {n}):
            return True
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--target", required=True)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--alone", action="append", default=[])
    ap.add_argument("--out", required=True)
    ap.add_argument("sources", nargs="*")
    a = ap.parse_args()
    alone = {os.path.realpath(p) for p in a.alone}
    groups = []  # [plain files, tail files, names by base name, used set, imported names by base]
    lone = []
    for src in a.sources:
        names, used, self_including, _, _ = resolve(src, scan(src))
        spaces = [u for u in used if not u.startswith("#")]
        imports = imported(src, spaces) if spaces else set()
        if self_including or os.path.realpath(src) in alone:
            lone.append(src)
            continue
        for g in groups:
            if len(g[0]) + len(g[1]) >= a.batch or meets(names, g[2]) or meets(names, g[4]) \
                    or meets(imports, g[2]):
                continue
            if used and g[3] and g[3] != used:
                continue
            break
        else:
            g = [[], [], {}, frozenset(), {}]
            groups.append(g)
        (g[1] if used else g[0]).append(src)
        for n in names:
            g[2].setdefault(n.split("=")[0], set()).add(n)
        for n in imports:
            g[4].setdefault(n.split("=")[0], set()).add(n)
        if used:
            g[3] = used
    lines = []
    order = []
    for i, g in enumerate(groups):
        for src in g[0] + g[1]:
            lines.append(f'set_property(SOURCE "{src}" PROPERTY UNITY_GROUP "{a.target}_{i}")')
            order.append(src)
    order += lone
    lines.append(f'set_property(TARGET {a.target} PROPERTY SOURCES')
    lines += [f'  "{s}"' for s in order]
    lines.append(")")
    text = "\n".join(lines) + "\n"
    old = open(a.out).read() if os.path.exists(a.out) else None
    if old != text:
        with open(a.out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
