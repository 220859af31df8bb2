#!/usr/bin/env python3
"""Sets whole conversions beside the least any converter that rewrites its
export and leaves its board on the disk must spend, and prints the budget
figures.

Boards: a generated export of 9,999 articles (about 30 MB of code page 949
text, threads, several articles a day and some days with hundreds), the same
articles all of one date, and two exports whose one body is a single line of
100 MiB and of 400 MiB.

The floor of a round is the export's read, a copy of it written and flushed
(cp and sync -f), then cp -r of the board the conversion wrote (index.cgi,
count.cgi and data) and sync -f. Each round runs the dry run (--check), the
conversion and the floor one after the other, in an order that turns from
round to round, each on a fresh board and a fresh copy of the export. The
ratios printed are medians over the rounds; peak memory is set beside its
bound, the export's size plus 64 MiB. Everything is measured once as it
comes and once on two cores (taskset -c 0,1).

usage: conversion_bench.py PATH/TO/tolmere [ROUNDS] [--quick] [--against PATH/TO/other]
  --quick leaves out the 400 MiB line and the two-core pass.
  --against also converts with another build in the same rounds, beside the
  same floors: on a machine shared with other work only figures taken
  together compare.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

SYLLABLES = "가나다라마바사아자차카타파하게시판글쓰기안녕하세요우리동네소식사진장터모임공지감사합니다"
MIB = 1024 * 1024
CONVERSION_TARGET = 1.0
CHECK_TARGET = 0.25


def korean(rng, words):
    return " ".join("".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 5))) for _ in range(words))


def encode(text):
    return urllib.parse.quote_plus(text.encode("cp949"), safe="")


def wrap(key, value, width=76):
    """The exporter's wrapping: a '!' ends each cut line, a blank opens the next."""
    line = key + "=" + value
    if len(line) <= width:
        return [line]
    parts, rest = [], line
    while len(rest) > width:
        cut = width
        while rest[cut - 1] == "%" or rest[cut - 2] == "%":
            cut += 1
        parts.append(rest[:cut] + "!")
        rest = " " + rest[cut:]
    parts.append(rest)
    return parts


def make_export(path, articles, one_date, rng):
    lines = ["conf.LastNum=%d" % articles, "conf.Title=" + encode("벤치마크 게시판")]
    day = 0
    left_today = 0
    for n in range(1, articles + 1):
        if left_today == 0:
            day += 1
            left_today = rng.choice([1, 2, 3, 5, 8]) if rng.random() < 0.97 else rng.randint(100, 400)
        left_today -= 1
        parent = 0 if n < 3 or rng.random() < 0.4 else rng.randint(max(1, n - 50), n - 1)
        date = "2003%02d%02d%02d%02d%02d" % (1 + (day // 28) % 12, 1 + day % 28, rng.randint(0, 23),
                                              rng.randint(0, 59), rng.randint(0, 59))
        year = 2003 + day // 336
        date = str(year) + date[4:]
        if one_date:
            date = "20030301" + date[8:]
        body = "\r\n".join(korean(rng, rng.randint(20, 60)) for _ in range(rng.randint(2, 6)))
        lines += ["%d.Thread=%d" % (n, parent), "%d.Date=%s" % (n, date),
                  "%d.Name=%s" % (n, encode(korean(rng, 1))),
                  "%d.Subject=%s" % (n, encode(korean(rng, rng.randint(2, 8)))),
                  "%d.Access=%d" % (n, rng.randint(0, 5000)),
                  "%d.IP=211.%d.%d.%d" % (n, rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255))]
        lines += wrap("%d.Text" % n, encode(body))
    with open(path, "wb") as out:
        out.write("\r\n".join(lines).encode("ascii") + b"\r\n")


# One body of the given size on a single physical line: ASCII with an escape
# now and then, a CR LF (as %0D%0A) and a '|' among them.
LONG_PIECE = b"abcdefghij" * 100 + b"%0D%0A%B0%A1|" + b"klmnopqrst" * 100


def long_body(size):
    return (LONG_PIECE * (size // len(LONG_PIECE) + 1))[:size]


def make_long_line_export(path, mib):
    with open(path, "wb") as out:
        out.write(b"conf.LastNum=2\r\n1.Date=20030301120000\r\n1.Subject=long\r\n1.Text=")
        out.write(long_body(mib * MIB))
        out.write(b"\r\n2.Date=20030301120000\r\n2.Text=short\r\n")


def long_line_article(mib):
    """The bytes the article file of the long body holds between its bars."""
    body = long_body(mib * MIB).replace(b"%0D%0A%B0%A1|", b"<br>\xb0\xa1&#124;")
    return body


def timed(command, cwd, cores):
    """Wall time, exit status and peak resident memory (KiB) of one command."""
    if cores:
        command = ["taskset", "-c", cores] + command
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status), usage.ru_maxrss


class Board:
    """A fresh board directory with its own copy of the export."""

    def __init__(self, work, original, name):
        self.dir = os.path.join(work, name)
        os.mkdir(self.dir)
        shutil.copyfile(original, os.path.join(self.dir, "export.asc"))


def floor(work, original, board_dir, name, cores):
    """The export read, copied and flushed, then the board copied and flushed."""
    copy = os.path.join(work, name)
    os.mkdir(copy)
    tree = [os.path.join(board_dir, entry) for entry in ("index.cgi", "count.cgi", "data")]
    script = ('cp "$1" "$2/export.asc" && sync -f "$2/export.asc" && dest="$2/board" && shift 2 && '
              'mkdir "$dest" && cp -r "$@" "$dest" && sync -f "$dest"')
    command = ["sh", "-c", script, "floor", original, copy] + tree
    seconds, status, _ = timed(command, work, cores)
    if status != 0:
        sys.exit("the floor's copy failed")
    return seconds


def measure_board(binary, work, original, label, rounds, cores, other=None):
    size = os.path.getsize(original)
    bound = size / MIB + 64
    programs = {"": binary}
    if other:
        programs["other "] = other
    figures = {name: {"ratios": [], "check_ratios": [], "peaks": [], "check_peaks": [], "seconds": []}
               for name in programs}
    floors = []
    for number in range(rounds):
        subprocess.run(["sync"], check=True)
        results = {}
        boards = {}
        steps = []
        for name in programs:
            steps += [("check", name), ("convert", name)]
        steps.append(("floor", ""))
        turn = number % len(steps)
        steps = steps[turn:] + steps[:turn]
        # The floor copies the board this build's conversion writes: it comes after it.
        steps.remove(("floor", ""))
        steps.insert(steps.index(("convert", "")) + 1, ("floor", ""))
        for step, name in steps:
            if step == "check":
                dry = Board(work, original, "%s-%sdry%d" % (label, name.strip(), number))
                results[step, name] = timed([programs[name], "--check", "export.asc"], dry.dir, cores)
                shutil.rmtree(dry.dir)
            elif step == "convert":
                boards[name] = Board(work, original, "%s-%sreal%d" % (label, name.strip(), number))
                results[step, name] = timed([programs[name], "export.asc"], boards[name].dir, cores)
            else:
                results[step, name] = floor(work, original, boards[""].dir,
                                            "%s-floor%d" % (label, number), cores)
        floor_seconds = results["floor", ""]
        floors.append(floor_seconds)
        for name in programs:
            check_seconds, check_status, check_kib = results["check", name]
            seconds, status, kib = results["convert", name]
            if status != 0 or check_status != 0:
                sys.exit("%s: exit status %d, dry run %d" % (label, status, check_status))
            f = figures[name]
            f["ratios"].append(seconds / floor_seconds)
            f["check_ratios"].append(check_seconds / floor_seconds)
            f["peaks"].append(kib / 1024)
            f["check_peaks"].append(check_kib / 1024)
            f["seconds"].append(seconds)
        shutil.rmtree(os.path.join(work, "%s-floor%d" % (label, number)))
        files = len(os.listdir(os.path.join(boards[""].dir, "data")))
        for board in boards.values():
            shutil.rmtree(board.dir)
    print("%s: %.1f MiB export, %d article files, %d rounds" % (label, size / MIB, files, rounds))
    print("  floor:                median %.3f s (%.3f to %.3f)"
          % (statistics.median(floors), min(floors), max(floors)))
    for name in programs:
        f = figures[name]
        ratio = statistics.median(f["ratios"])
        check_ratio = statistics.median(f["check_ratios"])
        peak = max(max(f["peaks"]), max(f["check_peaks"]))
        if other:
            print("  %s" % (programs[name]))
        print("  conversion:           median %.3f s (%.3f to %.3f)"
              % (statistics.median(f["seconds"]), min(f["seconds"]), max(f["seconds"])))
        print("  conversion / floor:   median %.2f (%.2f to %.2f; target at most %.2f) %s"
              % (ratio, min(f["ratios"]), max(f["ratios"]), CONVERSION_TARGET,
                 verdict(ratio <= CONVERSION_TARGET)))
        print("  dry run / floor:      median %.2f (%.2f to %.2f; target at most %.2f) %s"
              % (check_ratio, min(f["check_ratios"]), max(f["check_ratios"]), CHECK_TARGET,
                 verdict(check_ratio <= CHECK_TARGET)))
        print("  peak memory:          %.1f MiB, dry run %.1f MiB (bound: export + 64 MiB = %.1f MiB) %s"
              % (max(f["peaks"]), max(f["check_peaks"]), bound, verdict(peak <= bound)))


def long_line_arrived_whole(board_dir, mib):
    """Whether the article file of the long body holds it whole."""
    with open(os.path.join(board_dir, "data", "200303010001.cgi"), "rb") as article:
        written = article.read()
    expected = long_line_article(mib)
    head = b"|200303010001|2003/03/01,12:00:00|||||<br>|long|"
    return written == head + expected + b"|||||\n"


def measure_long_line(binary, work, mib, cores):
    label = "line%d" % mib
    original = os.path.join(work, label + ".asc")
    # Made and checked by child processes, so that this one stays small: a
    # child's peak memory counts the parent's pages it started with.
    subprocess.run([sys.executable, __file__, "--make-long-line", original, str(mib)], check=True)
    size = os.path.getsize(original)
    bound = size / MIB + 64
    board = Board(work, original, label + "-real")
    seconds, status, kib = timed([binary, "export.asc"], board.dir, cores)
    dry = Board(work, original, label + "-dry")
    check_seconds, check_status, check_kib = timed([binary, "--check", "export.asc"], dry.dir, cores)
    whole = status == 0 and subprocess.run(
        [sys.executable, __file__, "--long-line-whole", board.dir, str(mib)]).returncode == 0
    print("a line of %d MiB (%s): %.1f MiB export, conversion %.2f s, dry run %.2f s, exit status %d and %d"
          % (mib, binary, size / MIB, seconds, check_seconds, status, check_status))
    print("  peak memory:          %.1f MiB, dry run %.1f MiB (bound: export + 64 MiB = %.1f MiB) %s"
          % (kib / 1024, check_kib / 1024, bound, verdict(max(kib, check_kib) / 1024 <= bound)))
    print("  the body arrives whole in its article file: %s" % ("yes" if whole else "NO"))
    for path in (board.dir, dry.dir):
        shutil.rmtree(path)
    os.remove(original)


def verdict(ok):
    return "ok" if ok else "OVER"


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def compare(binary, other, articles, rounds):
    """Interleaved rounds of two builds over one export: each round converts
    with both, in fresh boards, the order alternating from round to round."""
    work = tempfile.mkdtemp(prefix="tolmere-bench-")
    try:
        original = os.path.join(work, "export.asc")
        subprocess.run([sys.executable, __file__, "--make-export", original, str(articles)], check=True)
        print("export:             %d articles, %.1f MB" % (articles, os.path.getsize(original) / 1e6))
        times = {binary: [], other: []}
        for round_number in range(1, rounds + 1):
            order = [other, binary] if round_number % 2 else [binary, other]
            for which in order:
                board = os.path.join(work, "board%d-%d" % (round_number, order.index(which)))
                os.mkdir(board)
                shutil.copyfile(original, os.path.join(board, "export.asc"))
                subprocess.run(["sync"], check=True)
                seconds, status, _ = timed([which, "export.asc"], board)
                if status != 0:
                    sys.exit("%s ended with status %d" % (which, status))
                times[which].append(seconds)
                shutil.rmtree(board)
            print("round %2d: this build %.3f s, the other %.3f s"
                  % (round_number, times[binary][-1], times[other][-1]))
        this, before = median(times[binary]), median(times[other])
        differences = [a - b for a, b in zip(times[binary], times[other])]
        print("median of %d rounds: this build %.3f s, the other %.3f s" % (rounds, this, before))
        print("what this build costs: %+.3f s a conversion (median of the rounds' differences), "
              "%+.1f %% of the other's median" % (median(differences), 100 * (this - before) / before))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--make-export":
        make_export(sys.argv[2], int(sys.argv[3]), sys.argv[4] == "one-date", random.Random(20261222))
        return
    if sys.argv[1] == "--make-long-line":
        make_long_line_export(sys.argv[2], int(sys.argv[3]))
        return
    if sys.argv[1] == "--long-line-whole":
        sys.exit(0 if long_line_arrived_whole(sys.argv[2], int(sys.argv[3])) else 1)
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 10
    quick = "--quick" in sys.argv
    other = os.path.abspath(sys.argv[sys.argv.index("--against") + 1]) if "--against" in sys.argv else None
    work = tempfile.mkdtemp(prefix="tolmere-bench-")
    try:
        exports = {}
        for label in ("9999-articles", "one-date"):
            exports[label] = os.path.join(work, label + ".asc")
            # Made by a child process, so that this one stays small.
            subprocess.run([sys.executable, __file__, "--make-export", exports[label], "9999",
                            "one-date" if label == "one-date" else "dates"], check=True)
        passes = [None] if quick else [None, "0,1"]
        for cores in passes:
            print("== %s ==" % ("on cores 0 and 1 (taskset -c 0,1)" if cores else "on every core"))
            for label, original in exports.items():
                measure_board(binary, work, original, label, rounds, cores, other)
            for program in [binary] + ([other] if other else []):
                for mib in ((100,) if quick else (100, 400)):
                    measure_long_line(program, work, mib, cores)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
