#!/usr/bin/env python3
"""Converts a generated export of 9,999 articles (about 30 MB of code page 949
text, threads, several articles a day and some days with hundreds) in a fresh
board directory, and prints wall time, MB/s of source and peak memory beside
the cost of copying the resulting board tree with cp -r and pushing it to the
disk with sync, the least any converter that leaves its board on the disk
must spend. It also times a dry run (--check) of the same export.

With --against OTHER (another build of tolmere, say of the commit before a
change), it instead converts the export with both, in fresh boards, in
rounds whose order alternates (at least 10), and prints each build's median
time and their difference: what the change costs.

usage: conversion_bench.py PATH/TO/tolmere [ARTICLES [ROUNDS]]
       conversion_bench.py PATH/TO/tolmere --against PATH/TO/other-tolmere [ARTICLES [ROUNDS]]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

SYLLABLES = "가나다라마바사아자차카타파하게시판글쓰기안녕하세요우리동네소식사진장터모임공지감사합니다"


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


def make_export(path, articles, rng):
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
        body = "\r\n".join(korean(rng, rng.randint(20, 60)) for _ in range(rng.randint(2, 6)))
        lines += ["%d.Thread=%d" % (n, parent), "%d.Date=%s" % (n, date),
                  "%d.Name=%s" % (n, encode(korean(rng, 1))),
                  "%d.Subject=%s" % (n, encode(korean(rng, rng.randint(2, 8)))),
                  "%d.Access=%d" % (n, rng.randint(0, 5000)),
                  "%d.IP=211.%d.%d.%d" % (n, rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255))]
        lines += wrap("%d.Text" % n, encode(body))
    with open(path, "wb") as out:
        out.write("\r\n".join(lines).encode("ascii") + b"\r\n")


def timed(command, cwd):
    """Wall time, exit status and peak resident memory (KiB) of one command."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - start, child.returncode, usage.ru_maxrss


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
        make_export(sys.argv[2], int(sys.argv[3]), random.Random(20261222))
        return
    if len(sys.argv) > 3 and sys.argv[2] == "--against":
        articles = int(sys.argv[4]) if len(sys.argv) > 4 else 9999
        rounds = max(10, int(sys.argv[5])) if len(sys.argv) > 5 else 10
        compare(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[3]), articles, rounds)
        return
    binary = os.path.abspath(sys.argv[1])
    articles = int(sys.argv[2]) if len(sys.argv) > 2 else 9999
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = tempfile.mkdtemp(prefix="tolmere-bench-")
    try:
        original = os.path.join(work, "export.asc")
        # Made by a child process, so that this one stays small: a child's
        # peak memory counts the parent's pages it started with.
        subprocess.run([sys.executable, __file__, "--make-export", original, str(articles)], check=True)
        size = os.path.getsize(original)
        mb = size / 1e6
        print("export:             %d articles, %.1f MB" % (articles, mb))

        ratios = []
        check_ratios = []
        for round_number in range(1, rounds + 1):
            # A fresh board and a fresh copy of the export every round: the
            # converter rewrites its export.
            board = os.path.join(work, "board%d" % round_number)
            os.mkdir(board)
            shutil.copyfile(original, os.path.join(board, "export.asc"))
            subprocess.run(["sync"], check=True)  # no earlier writes left for this round to flush
            check_seconds, check_status, check_kib = timed([binary, "--check", "export.asc"], board)
            seconds, status, peak_kib = timed([binary, "export.asc"], board)
            files = len(os.listdir(os.path.join(board, "data")))

            copy = os.path.join(work, "copy%d" % round_number)
            os.mkdir(copy)
            tree = [os.path.join(board, name) for name in ("index.cgi", "count.cgi", "data")]
            subprocess.run(["sync"], check=True)
            copy_seconds, _, _ = timed(["sh", "-c", 'cp -r "$@" && sync', "cp"] + tree + [copy], board)
            ratios.append(seconds / copy_seconds)
            check_ratios.append(check_seconds / seconds)

            print("round %d:" % round_number)
            print("  conversion:         %.3f s, %.1f MB/s, exit status %d, %d article files"
                  % (seconds, mb / seconds, status, files))
            print("  peak memory:        %.1f MB (twice the source + 64 MB = %.1f MB)"
                  % (peak_kib / 1024, 2 * mb + 64))
            print("  dry run (--check):  %.3f s, exit status %d, peak memory %.1f MB"
                  % (check_seconds, check_status, check_kib / 1024))
            print("  cp -r and sync:     %.3f s" % copy_seconds)
            print("  conversion / copy:  %.2f" % ratios[-1])
            print("  dry run / conversion: %.2f" % check_ratios[-1])
        print("median conversion / copy: %.2f (target: at most 1.3)" % sorted(ratios)[len(ratios) // 2])
        print("median dry run / conversion: %.2f (target: at most 0.5)"
              % sorted(check_ratios)[len(check_ratios) // 2])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
