#!/usr/bin/env python3
"""A mutation sample of src/: how many small faults do the tests catch?

Makes N seeded mutants of the sources, one change each: a comparison turned,
a constant moved by one, a condition negated, a call statement deleted, two
rows of a table swapped, a character of a string changed. Each mutant is built
(debug build; warnings are not errors here, as an unused variable left by a
deleted call is no fault of the program) and the tests are run without the
slow kill tests: first the quick ones (`ctest -LE 'kill|sweep'`), then, for a
mutant that passes them, the sweeps (`ctest -L sweep -LE kill`). A mutant is
killed when a test fails or runs out of time, survives when every test passes,
and fails to build when the compiler refuses it. Prints each outcome as it
comes, then the counts and every survivor with its file, line and change.

No mutant is made where the compiler itself checks the code: in a
static_assert, in a constexpr function or constant that one names (directly
or through another), among the rows of a table that one checks, or in the
length of a table written out in full. Nor is a character of a string changed
to one that would run on an escape sequence, or a byte of a UTF-8 character.

Mutants run in parallel, each in a copy of the tree with a build directory of
its own (under build/mutants/); the working tree is never changed. The first
run builds every copy once; later runs bring the copies up to date with the
working tree and rebuild only what changed.

    tools/mutants.py                     # 100 mutants, seed 1, 6 at a time
    tools/mutants.py --count 20 --seed 7 --jobs 3
    tools/mutants.py --list              # show the mutants, build nothing
    tools/mutants.py --only 12,40        # run some of them again
    tools/mutants.py --quick             # leave the sweeps out too

Python 3 and the tools of the build (CMake, g++, GoogleTest); nothing else.
"""

import argparse
import concurrent.futures
import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import zlib
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SKIPPED_DIRS = {".git", "build", "fuzz/findings"}
MAX_JOBS = 6
QUICK_TESTS = ["-LE", "kill|sweep"]
SWEEP_TESTS = ["-L", "sweep", "-LE", "kill"]
# Sources built only for Windows are left out: the POSIX build never sees them.
SOURCE_LEFT_OUT = re.compile(r"(^|_)windows[_.]")

KEYWORDS = {"return", "if", "while", "for", "switch", "case", "sizeof", "static_assert", "delete",
            "new", "throw", "using", "typedef", "else", "do", "default", "goto", "break",
            "continue", "template", "namespace", "class", "struct", "enum", "static_cast",
            "reinterpret_cast", "const_cast", "alignof", "decltype", "explicit", "operator"}
COMPARISONS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
OPERATORS = ["comparison", "constant", "condition", "call", "rows", "string"]


@dataclass
class Mutant:
    number: int
    path: str        # relative to the tree, forward slashes
    line: int        # 1-based, the first line changed
    operator: str
    change: str      # what was changed, for the report
    before: list     # the file's lines, unchanged
    after: list      # the file's lines with the change


# --- reading the sources ------------------------------------------------------

def mask_line(line, in_block_comment):
    """The line with string and character literals blanked out (quotes kept)
    and comments removed, and whether a block comment runs on."""
    out = []
    i = 0
    n = len(line)
    while i < n:
        if in_block_comment:
            end = line.find("*/", i)
            if end < 0:
                return "".join(out), True
            i = end + 2
            in_block_comment = False
            continue
        c = line[i]
        if line.startswith("//", i):
            break
        if line.startswith("/*", i):
            in_block_comment = True
            i += 2
            continue
        if c in "\"'":
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out), in_block_comment


def windows_only_lines(lines):
    """Line numbers (0-based) inside preprocessor branches built only on Windows,
    and every preprocessor line."""
    skipped = set()
    stack = []  # per open #if: True (Windows branch), False (POSIX branch), None (other)
    for number, line in enumerate(lines):
        text = line.strip()
        if text.startswith("#"):
            skipped.add(number)
            word = text[1:].strip()
            if word.startswith("ifdef") and "_WIN32" in word:
                stack.append(True)
            elif word.startswith("ifndef") and "_WIN32" in word:
                stack.append(False)
            elif word.startswith("if"):
                stack.append(True if re.search(r"defined\s*\(?\s*_WIN32", word) and "!" not in word
                             else False if "_WIN32" in word else None)
            elif word.startswith("else") or word.startswith("elif"):
                if stack and stack[-1] is not None:
                    stack[-1] = not stack[-1]
            elif word.startswith("endif"):
                if stack:
                    stack.pop()
            continue
        if any(branch is True for branch in stack):
            skipped.add(number)
    return skipped


def source_files(tree):
    files = []
    for path in sorted((tree / "src").rglob("*")):
        if path.suffix in (".cc", ".h") and not SOURCE_LEFT_OUT.search(path.name):
            files.append(path)
    return files


def matching_paren(text, open_at):
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def string_literals(line, masked):
    """(start, end) of each string literal's body in `line`."""
    spans = []
    i = 0
    while True:
        i = masked.find('"', i)
        if i < 0:
            return spans
        j = masked.find('"', i + 1)
        if j < 0:
            return spans
        spans.append((i + 1, j))
        i = j + 1


def plain_characters(line, start, end):
    """Positions in a string literal's body that are ASCII characters of their
    own, not part of an escape sequence or of a UTF-8 character (the file is
    read as Latin-1), each with whether an escape sequence ends right before
    it (so that a digit there would run it on)."""
    positions = []
    i = start
    after_escape = False
    while i < end:
        if line[i] == "\\":
            escape = i
            i += 2
            if line[i - 1] == "x":
                while i < end and line[i] in "0123456789abcdefABCDEF":
                    i += 1
            elif line[i - 1] in "01234567":
                while i < end and line[i] in "01234567" and i < escape + 4:
                    i += 1
            after_escape = True
            continue
        if ord(line[i]) < 0x80:
            positions.append((i, after_escape))
        after_escape = False
        i += 1
    return positions


def table_rows(lines, masked, start):
    """The rows of the initializer table whose opening brace ends line `start`:
    a list of (first, last) line numbers of each row, and the line after the
    table."""
    rows = []
    depth = 0
    first = None
    i = start + 1
    while i < len(lines):
        code = masked[i].strip()
        if not code:  # a comment or blank line between rows
            i += 1
            continue
        if depth == 0 and code.startswith("}"):
            return rows, i
        if depth == 0 and first is None:
            first = i
        depth += code.count("{") + code.count("(") - code.count("}") - code.count(")")
        if depth <= 0 and code.endswith(","):
            rows.append((first, i))
            first = None
            depth = 0
        elif depth < 0:
            return rows, i
        i += 1
    return rows, i


def statement_end(masked, start):
    """The last line of the statement that begins on line `start`, or -1."""
    depth = 0
    for i in range(start, min(start + 8, len(masked))):
        for c in masked[i]:
            if c in "({[":
                depth += 1
            elif c in ")}]":
                depth -= 1
                if depth < 0:
                    return -1
        if depth == 0 and masked[i].rstrip().endswith(";"):
            return i
    return -1


CALL_START = re.compile(r"^\s+((?:[A-Za-z_]\w*(?:::|\.|->))*[A-Za-z_]\w*)\(")
CONSTANT = re.compile(r"(?<![\w.'])(0[xX][\da-fA-F']+|\d[\d']*)(?![\w.'])")
COMPARISON = re.compile(r"(?<= )(<=|>=|==|!=|<|>)(?= )")
CONDITION = re.compile(r"\b(if|while) \(")


IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
CONSTEXPR_NAME = re.compile(r"\bconstexpr\b[^=(\[{;]*?\b([A-Za-z_]\w*)\s*(\(|\[|=|\{)")
ARRAY_LENGTH = re.compile(r"std::array<[^<>]*,\s*([A-Za-z_]\w*|\d+)\s*>")


def block_end(masked, start):
    """The last line of the definition that begins on line `start`: the line
    of the brace that closes its first brace, or of its semicolon when a
    semicolon comes first outside parentheses."""
    depth = 0
    opened = False
    for i in range(start, len(masked)):
        for c in masked[i]:
            if c in "({[":
                depth += 1
                opened = opened or c == "{"
            elif c in ")}]":
                depth -= 1
                if opened and depth == 0 and c == "}":
                    return i
            elif c == ";" and depth == 0:
                return i
    return len(masked) - 1


def compile_time_code(files):
    """What the compiler checks, over every file of `files` ({path: masked
    lines}): {path: line numbers where no mutant is made}, {path: line
    numbers where no constant is moved} and the names of the tables whose
    rows are not swapped.

    A static_assert is checked; so is every constexpr function or constant
    it names, directly or through another one (a name defined in a .cc file
    is looked for in that file only). A change there fails to build or is
    caught by the compiler alone, never by a test. A checked table still
    takes a changed string: only its rows and its length stay as they are."""
    definitions = {}  # (name, the .cc file or None): (path, first line, last line, is a table)
    asserts = []      # (path, first line, last line)
    array_lengths = set()
    for path, masked in files.items():
        for number, code in enumerate(masked):
            if "static_assert" in code:
                asserts.append((path, number, statement_end(masked, number)))
            match = CONSTEXPR_NAME.search(code)
            if match:
                table = match.group(2) == "[" or "std::array<" in code
                key = (match.group(1), path if path.suffix == ".cc" else None)
                definitions.setdefault(key, (path, number, block_end(masked, number), table))
                for length in ARRAY_LENGTH.finditer(code):
                    array_lengths.add((length.group(1), path))

    def names_in(path, first, last):
        masked = files[path]
        words = {word for i in range(first, max(first, last) + 1) for word in IDENTIFIER.findall(masked[i])}
        return {key for word in words for key in ((word, path), (word, None))}

    checked = set()
    waiting = set()
    for path, first, last in asserts:
        waiting |= names_in(path, first, last)
    while waiting:
        name = waiting.pop()
        if name in checked or name not in definitions:
            continue
        checked.add(name)
        path, first, last, _ = definitions[name]
        waiting |= names_in(path, first, last)

    skipped = {path: set() for path in files}
    fixed_constants = {path: set() for path in files}
    for path, first, last in asserts:
        skipped[path].update(range(first, max(first, last) + 1))
    tables = set()
    for key in checked:
        path, first, last, table = definitions[key]
        if table:
            tables.add(key[0])
            fixed_constants[path].add(first)  # its declaration: the length
        else:
            skipped[path].update(range(first, last + 1))
    # The length of a table written out in full: one less does not build,
    # one more adds an empty row.
    for word, used_in in array_lengths:
        for key in ((word, used_in), (word, None)):
            if key in definitions:
                path, first, _, _ = definitions[key]
                fixed_constants[path].add(first)
    return skipped, fixed_constants, tables


def candidates(tree):
    """Every place a mutant can be made, by operator: (operator, path, line,
    make) where make() gives (change, new lines)."""
    sites = {operator: [] for operator in OPERATORS}
    sources = {}
    for path in source_files(tree):
        lines = path.read_text(encoding="latin-1").split("\n")
        masked = []
        in_comment = False
        for line in lines:
            code, in_comment = mask_line(line, in_comment)
            masked.append(code)
        sources[path] = (lines, masked)
    compile_time, fixed_constants, checked_tables = compile_time_code(
        {path: masked for path, (_, masked) in sources.items()})
    for path, (lines, masked) in sources.items():
        relative = path.relative_to(tree).as_posix()
        skipped = windows_only_lines(lines) | compile_time[path]

        def site(operator, number, make):
            sites[operator].append((operator, relative, number + 1, lines, make))

        for number, line in enumerate(lines):
            if number in skipped:
                continue
            code = masked[number]
            if not code.strip():
                continue
            for match in COMPARISON.finditer(code):
                def make(lines=lines, line=line, number=number, match=match):
                    new = line[:match.start()] + COMPARISONS[match.group(1)] + line[match.end():]
                    return f"`{match.group(1)}` turned into `{COMPARISONS[match.group(1)]}`", \
                        replace(lines, number, [new])
                site("comparison", number, make)
            for match in CONSTANT.finditer(code):
                if number in fixed_constants[path]:
                    break
                if re.search(r"=\s*$", code[:match.start()]) and "virtual" in code:
                    continue  # a pure virtual function's "= 0"
                if "std::array<" in code and re.search(r"std::array<[^<>]*$", code[:match.start()]) and \
                        re.search(r"\bconstexpr\b", code):
                    continue  # the length of a table written out in full
                def make(lines=lines, line=line, number=number, match=match, seed=len(sites["constant"])):
                    value, written = constant_value(match.group(0))
                    moved = written(value + 1 if value == 0 or seed % 2 == 0 else value - 1)
                    new = line[:match.start()] + moved + line[match.end():]
                    return f"constant {match.group(0)} moved to {moved}", replace(lines, number, [new])
                site("constant", number, make)
            for match in CONDITION.finditer(code):
                open_at = match.end() - 1
                close_at = matching_paren(code, open_at)
                if close_at < 0:
                    continue
                def make(lines=lines, line=line, number=number, open_at=open_at, close_at=close_at):
                    condition = line[open_at + 1:close_at]
                    new = line[:open_at + 1] + "!(" + condition + ")" + line[close_at:]
                    return f"condition `{condition}` negated", replace(lines, number, [new])
                site("condition", number, make)
            call = CALL_START.match(code)
            if call and call.group(1).split("::")[-1] not in KEYWORDS and path.suffix == ".cc":
                previous = next((masked[i].rstrip() for i in range(number - 1, -1, -1)
                                 if masked[i].strip()), "")
                last = statement_end(masked, number)
                if last >= 0 and previous.endswith((";", "{", "}", ":")) and \
                        "= delete" not in code and "= default" not in code and \
                        not code.rstrip().endswith(") const;"):
                    def make(lines=lines, number=number, last=last):
                        gone = " ".join(l.strip() for l in lines[number:last + 1])
                        return f"statement deleted: `{shorten(gone)}`", \
                            lines[:number] + [""] * (last - number + 1) + lines[last + 1:]
                    site("call", number, make)
            for start, end in string_literals(line, code):
                if 'extern "C"' in code:
                    continue
                positions = plain_characters(line, start, end)
                if positions:
                    def make(lines=lines, line=line, number=number, positions=positions, start=start,
                             end=end, relative=relative):
                        # One place per literal, so that long texts weigh no more than short
                        # ones; the character is drawn from the literal's own seed.
                        at, after_escape = random.Random(
                            zlib.crc32(f"{relative}:{number}:{start}".encode())).choice(positions)
                        old = line[at]
                        new_char = changed_character(old, after_escape)
                        new = line[:at] + new_char + line[at + 1:]
                        return (f"string \"{shorten(line[start:end])}\": character {at - start + 1} "
                                f"`{old}` changed to `{new_char}`"), replace(lines, number, [new])
                    site("string", number, make)
            table = re.search(r"\b([A-Za-z_]\w*)\s*(\[\w*\])?\s*=\s*\{\{?\s*$", code)
            if table and table.group(1) not in checked_tables:
                rows, _ = table_rows(lines, masked, number)
                for a, b in zip(rows, rows[1:]):
                    if lines[a[0]:a[1] + 1] == lines[b[0]:b[1] + 1]:
                        continue
                    def make(lines=lines, a=a, b=b):
                        new = (lines[:a[0]] + lines[b[0]:b[1] + 1] + lines[a[1] + 1:b[0]] +
                               lines[a[0]:a[1] + 1] + lines[b[1] + 1:])
                        return (f"rows at lines {a[0] + 1} and {b[0] + 1} swapped: "
                                f"`{shorten(lines[a[0]].strip())}` / `{shorten(lines[b[0]].strip())}`"), new
                    sites["rows"].append(("rows", relative, a[0] + 1, lines, make))
    return sites


def constant_value(text):
    """The value of an integer literal, and how a value is written in its
    base: 0x1f, 0600 (octal) or 12."""
    digits = text.replace("'", "")
    if digits[:2] in ("0x", "0X"):
        return int(digits, 16), lambda value: f"{digits[:2]}{value:x}"
    if len(digits) > 1 and digits.startswith("0"):
        return int(digits, 8), lambda value: f"0{value:o}"
    return int(digits), str


def replace(lines, number, new_lines):
    return lines[:number] + new_lines + lines[number + 1:]


def changed_character(old, after_escape=False):
    if old.isdigit() and not after_escape:
        return str((int(old) + 1) % 10)
    if old.isalpha():
        pool = "ghijkmnopqrstuvwxyz"
        letter = pool[(pool.find(old.lower()) + 1) % len(pool)] if old.lower() in pool else "q"
        return letter.upper() if old.isupper() else letter
    return "q" if old != "q" else "z"


def shorten(text, width=70):
    text = " ".join(text.split())
    return text if len(text) <= width else text[:width - 3] + "..."


def choose(tree, count, seed):
    """`count` mutants, the same for the same sources and seed: an operator
    drawn at random, then one of its places not used yet. An operator weighs
    the square root of its number of places at the start, so that one with
    few places (the rows of the few tables) is not used up in every sample,
    and one with many does not crowd out the rest."""
    sites = candidates(tree)
    weights = {op: len(sites[op]) ** 0.5 for op in OPERATORS}
    generator = random.Random(seed)
    chosen = []
    while len(chosen) < count and any(sites.values()):
        left = [op for op in OPERATORS if sites[op]]
        operator = generator.choices(left, [weights[op] for op in left])[0]
        _, relative, line, lines, make = sites[operator].pop(generator.randrange(len(sites[operator])))
        change, after = make()
        chosen.append(Mutant(len(chosen) + 1, relative, line, operator, change, lines, after))
    return chosen


def own_mutant(given, number):
    """A mutant given on the command line as FILE:LINE:OLD=>NEW."""
    try:
        relative, line, change = given.split(":", 2)
        old, new = change.split("=>", 1)
        lines = (ROOT / relative).read_text(encoding="latin-1").split("\n")
        at = int(line) - 1
        if old not in lines[at]:
            raise ValueError(f"`{old}` is not on line {line} of {relative}")
    except (ValueError, OSError, IndexError) as error:
        raise SystemExit(f"--mutant {given}: {error}")
    after = replace(lines, at, [lines[at].replace(old, new, 1)])
    return Mutant(number, relative, at + 1, "given", f"`{old}` changed to `{new}`", lines, after)


# --- the copies of the tree ---------------------------------------------------

def tracked_files(root):
    for directory, subdirs, files in os.walk(root):
        relative = Path(directory).relative_to(root).as_posix()
        subdirs[:] = [d for d in subdirs
                      if (d if relative == "." else f"{relative}/{d}") not in SKIPPED_DIRS]
        for name in files:
            yield Path(directory, name).relative_to(root)


def bring_up_to_date(copy):
    """Copies every file of the working tree that differs into `copy`, and
    removes from it the files that the working tree no longer has."""
    wanted = set(tracked_files(ROOT))
    if copy.is_dir():
        for relative in list(tracked_files(copy)):
            if relative not in wanted:
                (copy / relative).unlink()
    for relative in wanted:
        source = ROOT / relative
        target = copy / relative
        if target.is_file() and filecmp.cmp(source, target, shallow=False):
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)
        os.utime(target)  # newer than anything built from the old content


def run(command, cwd, timeout=None):
    try:
        done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, text=True, errors="replace")
        return done.returncode, done.stdout
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout or ""
        return None, out if isinstance(out, str) else out.decode(errors="replace")


def build_command(copy):
    return ["cmake", "--build", str(copy / "build" / "dev"), "-j", "1",
            "--target", "tolmere", "tolmere_tests", "tolmere_memory_tests"]


def prepare(copy):
    copy.mkdir(parents=True, exist_ok=True)
    bring_up_to_date(copy)
    code, out = run(["cmake", "--preset", "dev", "-DTOLMERE_WARNINGS_AS_ERRORS=OFF"], copy)
    if code != 0:
        raise SystemExit(f"configuring {copy} failed:\n{out}")
    code, out = run(build_command(copy), copy)
    if code != 0:
        raise SystemExit(f"the unchanged tree does not build in {copy}:\n{out[-3000:]}")
    for labels in test_steps():
        code, out = run(test_command(copy, labels), copy, timeout=1800)
        if code != 0:
            raise SystemExit(f"the tests fail on the unchanged tree in {copy}:\n{out[-3000:]}")


QUICK_ONLY = False  # --quick: the sweeps are left out


def test_steps():
    return [QUICK_TESTS] if QUICK_ONLY else [QUICK_TESTS, SWEEP_TESTS]


def test_command(copy, labels):
    return ["ctest", "--test-dir", str(copy / "build" / "dev"), *labels,
            "--stop-on-failure", "--output-on-failure", "-j", "1", "--timeout", "120"]


def try_mutant(copy, mutant):
    """Builds and tests `mutant` in `copy`; gives (outcome, detail)."""
    target = copy / mutant.path
    target.write_text("\n".join(mutant.after), encoding="latin-1")
    try:
        code, out = run(build_command(copy), copy, timeout=900)
        if code != 0:
            error = next((l for l in out.splitlines() if "error" in l), "")
            return "failed to build", shorten(error, 160)
        for labels in test_steps():
            code, out = run(test_command(copy, labels), copy, timeout=1800)
            if code != 0:
                break
        if code == 0:
            return "survived", ""
        failed = [l.split(":", 1)[-1].strip() for l in out.splitlines() if "***Failed" in l or
                  "***Timeout" in l or "***Exception" in l or "(Failed)" in l or "(Timeout)" in l]
        timed_out = any("Timeout" in l for l in out.splitlines())
        return "killed", ("time limit: " if timed_out else "") + shorten(failed[0] if failed else "", 160)
    finally:
        target.write_text("\n".join(mutant.before), encoding="latin-1")


# --- the run ------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=100, help="number of mutants (100)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the choice (1)")
    parser.add_argument("--jobs", type=int, default=MAX_JOBS,
                        help=f"mutants built and tested at once, at most {MAX_JOBS} ({MAX_JOBS})")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "mutants",
                        help="where the copies of the tree go (build/mutants)")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--only", default="", help="run only these mutants, by number: 3,17")
    parser.add_argument("--quick", action="store_true",
                        help="leave the sweeps out as well: faster, but a mutant only a sweep "
                             "catches survives")
    parser.add_argument("--mutant", action="append", default=[], metavar="FILE:LINE:OLD=>NEW",
                        help="a mutant of one's own, after the seeded ones: the first OLD on that "
                             "line of the file (under src/) becomes NEW; may be given again")
    args = parser.parse_args()
    jobs = max(1, min(args.jobs, MAX_JOBS))
    global QUICK_ONLY
    QUICK_ONLY = args.quick

    mutants = choose(ROOT, args.count, args.seed)
    if args.only:
        wanted = {int(n) for n in args.only.split(",")}
        mutants = [m for m in mutants if m.number in wanted]
    for given in args.mutant:
        mutants.append(own_mutant(given, args.count + len(mutants) + 1))
    if not mutants:
        print("no mutants")
        return 0
    if args.list:
        for m in mutants:
            print(f"{m.number:4}  {m.path}:{m.line}  {m.operator}: {m.change}")
        return 0

    copies = [args.work / f"copy-{i}" for i in range(min(jobs, len(mutants)))]
    print(f"preparing {len(copies)} copies of the tree in {args.work} ...", flush=True)
    with concurrent.futures.ThreadPoolExecutor(len(copies)) as pool:
        list(pool.map(prepare, copies))

    free = list(copies)
    lock = threading.Lock()
    results = {}
    started = time.monotonic()

    def work(mutant):
        with lock:
            copy = free.pop()
        try:
            outcome, detail = try_mutant(copy, mutant)
        finally:
            with lock:
                free.append(copy)
        with lock:
            results[mutant.number] = (outcome, detail)
            print(f"{len(results):4}/{len(mutants)}  #{mutant.number} {mutant.path}:{mutant.line} "
                  f"{mutant.operator}: {outcome}{' (' + detail + ')' if detail else ''}", flush=True)

    with concurrent.futures.ThreadPoolExecutor(len(copies)) as pool:
        list(pool.map(work, mutants))

    counts = {"killed": 0, "survived": 0, "failed to build": 0}
    for outcome, _ in results.values():
        counts[outcome] += 1
    timed_out = sum(1 for o, d in results.values() if o == "killed" and d.startswith("time limit"))
    minutes = (time.monotonic() - started) / 60
    print(f"\n{len(mutants)} mutants (seed {args.seed}) in {minutes:.1f} min: "
          f"killed {counts['killed']} ({timed_out} by a time limit), survived {counts['survived']}, "
          f"failed to build {counts['failed to build']}")
    survivors = [m for m in mutants if results[m.number][0] == "survived"]
    if survivors:
        print("\nsurvivors:")
        for m in survivors:
            print(f"  #{m.number} {m.path}:{m.line} {m.operator}: {m.change}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
