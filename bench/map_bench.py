#!/usr/bin/env python3
"""Checks the map of a 9,999-article board against the article files it
names, and sets the cost of --check --map beside that of --check.

The export is conversion_bench.py's generated board of 9,999 articles. The
check: tolmere --check --map before the conversion, then the conversion and
tolmere --map; the two maps must be equal, hold one line per converted
article with numbers ascending, and each stem's article file must hold that
article's subject as the export gives it. The figure: rounds of --check and
--check --map on the same export, in an order that turns from round to
round, their medians and the ratio of the two.

usage: map_bench.py PATH/TO/tolmere [ROUNDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))


def run(binary, cwd, arguments):
    done = subprocess.run([binary] + arguments, cwd=cwd, capture_output=True)
    return done.returncode, done.stdout, done.stderr


def subjects_of(export):
    """Each article's subject as the export gives it: bytes in code page 949."""
    subjects = {}
    with open(export, "rb") as source:
        for raw in source.read().split(b"\r\n"):
            key, _, value = raw.partition(b"=")
            number, _, field = key.partition(b".")
            if field == b"Subject" and number.isdigit():
                subjects[int(number)] = urllib.parse.unquote_to_bytes(value.replace(b"+", b" "))
    return subjects


def check_map(binary, work, export):
    board = os.path.join(work, "checked")
    os.mkdir(board)
    shutil.copyfile(export, os.path.join(board, "export.asc"))
    status, foretold, err = run(binary, board, ["--check", "--map", "export.asc"])
    if status != 0 or err:
        sys.exit("--check --map failed: %d %r" % (status, err[:200]))
    status, _, _ = run(binary, board, ["export.asc"])
    if status != 0:
        sys.exit("the conversion failed: %d" % status)
    status, mapped, err = run(binary, board, ["--map"])
    if status != 0 or err:
        sys.exit("--map failed: %d %r" % (status, err[:200]))
    subjects = subjects_of(export)
    lines = mapped.split(b"\n")
    if lines[-1] != b"":
        sys.exit("the map's last line has no line end")
    numbers = []
    wrong = 0
    for line in lines[:-1]:
        number_text, blank, stem = line.partition(b" ")
        if not blank or not number_text.isdigit() or len(stem) != 12 or not stem.isdigit():
            sys.exit("not a map line: %r" % line)
        number = int(number_text)
        numbers.append(number)
        with open(os.path.join(board, "data", stem.decode("ascii") + ".cgi"), "rb") as article:
            fields = article.read().split(b"|")
        # A bar, the stem, the date, IP, domain, name, email, <br>, then the subject.
        if fields[1] != stem or fields[8] != subjects.get(number):
            wrong += 1
    print("map of %d articles: %s, numbers %s, --check --map %s, subjects %s" % (
        len(numbers), "ASCII" if mapped.isascii() else "NOT ASCII",
        "ascending" if numbers == sorted(set(numbers)) else "NOT ASCENDING",
        "the same" if foretold == mapped else "DIFFERENT",
        "all in their files" if wrong == 0 else "%d WRONG" % wrong))
    return wrong == 0 and foretold == mapped and numbers == sorted(set(numbers)) and len(numbers) == len(subjects)


def timed(binary, cwd, arguments):
    start = time.perf_counter()
    status = subprocess.run([binary] + arguments, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed: %d" % (" ".join(arguments), status))
    return seconds


def measure(binary, work, export, rounds):
    board = os.path.join(work, "timed")
    os.mkdir(board)
    shutil.copyfile(export, os.path.join(board, "export.asc"))
    forms = {"--check": ["--check", "export.asc"], "--check --map": ["--check", "--map", "export.asc"]}
    times = {name: [] for name in forms}
    for round_number in range(rounds):
        order = list(forms) if round_number % 2 == 0 else list(reversed(list(forms)))
        for name in order:
            times[name].append(timed(binary, board, forms[name]))
    check = statistics.median(times["--check"])
    mapped = statistics.median(times["--check --map"])
    print("--check        median %.3f s over %d rounds (min %.3f, max %.3f)" % (
        check, rounds, min(times["--check"]), max(times["--check"])))
    print("--check --map  median %.3f s over %d rounds (min %.3f, max %.3f)" % (
        mapped, rounds, min(times["--check --map"]), max(times["--check --map"])))
    print("--check --map / --check: %.3f" % (mapped / check))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    work = tempfile.mkdtemp(prefix="tolmere-map-bench-")
    try:
        export = os.path.join(work, "9999-articles.asc")
        subprocess.run([sys.executable, os.path.join(HERE, "conversion_bench.py"), "--make-export", export, "9999",
                        "dates"], check=True)
        ok = check_map(binary, work, export)
        measure(binary, work, export, rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
