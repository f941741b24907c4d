#!/usr/bin/env python3
"""Checks that each co_await of our code stands as a statement of its own.

GCC 12 miscompiles a co_await in the condition of an `if` or a loop: the awaited sequence
crashes when it resumes. The rule that keeps clear of it and of its kin: a co_await is
  - the whole of an expression statement in a block `{ ... }` (or under a case label),
  - the whole initialiser of a variable declared in a block: `const Reply r = co_await ...;`
  - or the whole right side of such a statement that is a plain assignment: `r = co_await ...;`
Anything else is refused: a condition (`if (!co_await x)`), the operand of co_return
(`co_return co_await x;`), an argument, an operand (`n += co_await x`), a condition
variable, a for-init or the body of an `if` or a loop without braces.

The code is read as C++ by clang-query (the AST, not the text), each source with its own
compile command from the build folder's compile_commands.json. Only sources that hold a
coroutine keyword, or include a header of ours that does, are read, and of those only the
ones changed since they last passed (BUILD_DIR/co_await_check.json).

  check_co_await.py BUILD_DIR       the sources of that build; exit 1 when one breaks the rule
  check_co_await.py --sample FILE   a self-contained file (-std=c++20); exit 0 when the lines
                                    refused are exactly those marked "// refused"
"""
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# The co_await expressions refused: those inside a larger expression (but the right side of
# an assignment that is a statement in a block), the initialiser of a variable not declared
# in a block (a condition variable, a for-init), and the condition, operand or unbraced body
# of a statement. A statement in a block, a variable's whole initialiser there, and the
# coroutine's implicit awaits have none of these parents.
MATCHER = ("coawaitExpr(unless(isExpansionInSystemHeader()), anyOf("
           "hasParent(expr(unless(allOf("
           " anyOf(binaryOperator(hasOperatorName(\"=\"), hasRHS(coawaitExpr())),"
           "       cxxOperatorCallExpr(hasOverloadedOperatorName(\"=\"), hasArgument(1, coawaitExpr()))),"
           " hasParent(stmt(anyOf(compoundStmt(), caseStmt(), defaultStmt()))))))),"
           "hasParent(varDecl(unless(hasParent(declStmt(hasParent(stmt(anyOf(compoundStmt(), caseStmt(), defaultStmt())))))))),"
           "hasParent(stmt(anyOf(ifStmt(), whileStmt(), doStmt(), forStmt(), cxxForRangeStmt(), switchStmt(),"
           " returnStmt(), coreturnStmt()))))).bind(\"co_await\")")
QUERY = "set traversal IgnoreUnlessSpelledInSource\nset output diag\nmatch " + MATCHER + "\n"

# The flags a source's meaning depends on; the rest (warnings, optimisation, output) are left out.
KEEP_WITH_VALUE = {"-isystem", "-iquote", "-include", "-I", "-D", "-U"}
KEEP_PREFIX = ("-I", "-D", "-U", "-std=", "-isystem", "-iquote", "-fPIC", "-fPIE", "-pthread")

KEYWORD = re.compile(r"\bco_(await|return|yield)\b")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def clang_query():
    for name in ("clang-query", "clang-query-14"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("check_co_await: clang-query is missing (scripts/install-deps.sh installs clang-tools)")


def has_coroutine(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return bool(KEYWORD.search(COMMENT.sub("", f.read())))
    except OSError:
        return False


def clang_args(command_args, source):
    out = []
    it = iter(command_args[1:])
    for a in it:
        if a in KEEP_WITH_VALUE:
            out += [a, next(it, "")]
        elif a.startswith(KEEP_PREFIX):
            out.append(a)
    return ["clang++"] + out + ["-w", "-fsyntax-only", source]


def sources_of(build, root):
    """Maps each of our sources to the compile command it is built with."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        file = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if "/Unity/unity_" in file:  # a unity batch: the sources it includes share its command
            with open(file, encoding="utf-8") as u:
                for inc in INCLUDE.findall(u.read()):
                    commands[os.path.normpath(inc)] = (e["directory"], args)
        else:
            commands[file] = (e["directory"], args)
    build_abs = os.path.abspath(build)
    ours = {s: c for s, c in commands.items()
            if s.startswith(root + os.sep) and not s.startswith(build_abs + os.sep) and "_autogen" not in s}
    return ours


def chosen(ours, root):
    """Sources holding a coroutine keyword themselves or in a header of ours they include,
    and those headers."""
    headers = {}
    picked = []
    for s in sorted(ours):
        with open(s, encoding="utf-8", errors="replace") as f:
            text = f.read()
        hit = bool(KEYWORD.search(COMMENT.sub("", text)))
        for inc in INCLUDE.findall(text):
            h = os.path.normpath(os.path.join(root, inc))
            if not os.path.isfile(h):
                h = os.path.normpath(os.path.join(os.path.dirname(s), inc))
            if h not in headers:
                headers[h] = os.path.isfile(h) and h.endswith((".h", ".hpp")) and has_coroutine(h)
            hit = hit or headers[h]
        if hit:
            picked.append(s)
    return picked, sorted(h for h, hit in headers.items() if hit)


def digest(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(p.encode("utf-8", "replace") if isinstance(p, str) else p)
        h.update(b"\0")
    return h.hexdigest()


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def run_query(db_entries):
    """Runs the matcher over the entries; returns the refused places and the errors."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump(db_entries, f)
        qfile = os.path.join(tmp, "query")
        with open(qfile, "w", encoding="utf-8") as f:
            f.write(QUERY)
        places = set()
        errors = []
        # One source per run: clang-query keeps every source's AST until it ends (about 200 MB each).
        for e in db_entries:
            p = subprocess.run([clang_query(), "-p", tmp, "-f", qfile, e["file"]],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for line in p.stdout.splitlines():
                m = re.match(r"(.+?):(\d+):(\d+): note: \"co_await\" binds here", line)
                if m:
                    places.add((os.path.normpath(m.group(1)), int(m.group(2))))
                elif ": error: " in line or ": fatal error: " in line:
                    errors.append(line)
            if p.returncode != 0 and not errors:
                errors.append("clang-query ended with status %d on %s" % (p.returncode, e["file"]))
    return places, errors


def source_line(path, line):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")[line - 1].strip()
    except (OSError, IndexError):
        return ""


def report(places):
    for path, line in sorted(places):
        print("%s:%d: co_await not a statement of its own: %s" % (path, line, source_line(path, line)))


def check_build(build):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ours = sources_of(build, root)
    files, headers = chosen(ours, root)
    if not files:
        sys.exit("check_co_await: no source with a coroutine found in %s" % build)
    # A source that passed is read again only when it, its command, a header of ours with a
    # coroutine or the matcher changed.
    stamp_file = os.path.join(build, "co_await_check.json")
    try:
        with open(stamp_file, encoding="utf-8") as f:
            passed = json.load(f)
    except (OSError, ValueError):
        passed = {}
    common = digest(QUERY, clang_query(), *[file_bytes(h) for h in headers])
    entries = {s: {"directory": ours[s][0], "file": s, "arguments": clang_args(ours[s][1], s)} for s in files}
    keys = {s: digest(common, json.dumps(entries[s]["arguments"]), file_bytes(s)) for s in files}
    todo = [s for s in files if passed.get(s) != keys[s]]
    places, errors = run_query([entries[s] for s in todo]) if todo else (set(), [])
    for e in errors:
        print(e)
    if errors:
        print("check_co_await: the sources could not be read as C++")
        return 1
    report(places)
    print("check_co_await: %d sources with coroutines, %d read again, %d co_await not a statement of its own"
          % (len(files), len(todo), len(places)))
    if places:
        return 1
    with open(stamp_file, "w", encoding="utf-8") as f:
        json.dump({s: keys[s] for s in files}, f, indent=0)
    return 0


def check_sample(sample):
    sample = os.path.abspath(sample)
    entries = [{"directory": os.path.dirname(sample), "file": sample,
                "arguments": ["clang++", "-std=c++20", "-w", "-fsyntax-only", sample]}]
    places, errors = run_query(entries)
    for e in errors:
        print(e)
    with open(sample, encoding="utf-8") as f:
        marked = {(sample, i + 1) for i, text in enumerate(f.read().split("\n")) if "// refused" in text}
    report(places)
    missed = marked - places
    wrong = places - marked
    for path, line in sorted(missed):
        print("%s:%d: marked but not refused" % (path, line))
    for path, line in sorted(wrong):
        print("%s:%d: refused but not marked" % (path, line))
    ok = not errors and marked and not missed and not wrong
    print("check_co_await: sample: %d refused, %d marked: %s" % (len(places), len(marked), "as marked" if ok else "WRONG"))
    return 0 if ok else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "--sample":
        return check_sample(argv[2])
    if len(argv) == 2 and not argv[1].startswith("-"):
        return check_build(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
