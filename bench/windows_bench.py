#!/usr/bin/env python3
"""The 32-bit Windows build under Wine: the largest export it converts, with
and without the large-address-aware flag, and where the time of a board of
9,999 articles goes.

The largest export: exports of one article whose body is one line of the
given size are converted by the program as it is built (the flag set) and by
a copy of it with the flag cleared in its header (2 GiB of address space
instead of 4 GiB). The sizes are searched in steps of STEP MiB between 256
MiB and 2 GiB; each conversion must either end with status 0 and the body
whole in its article file, or refuse with one line, status 1 and the export
and board left as they were. A larger export than either converts is
refused so, never aborted.

The time: the board of 9,999 articles of conversion_bench.py converted under
Wine, beside a plain copy of the same 9,999 article files under Wine
(xcopy), the host's own cost of making as many files, and beside a dry run
(--check), which reads, names and writes the same board without making a
file: the program's own share.

usage: windows_bench.py PATH/TO/tolmere.exe [STEP_MIB] [--time-only]
The environment must name the Wine prefix (WINEPREFIX), as the windows
preset sets it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import conversion_bench  # noqa: E402

MIB = 1024 * 1024
LARGE_ADDRESS_AWARE = 0x0020
PIECE = b"abcdefghij" * 100 + b"%B0%A1+" + b"klmnopqrst" * 100


def set_large_address_aware(source, target, on):
    """Copies the program with the flag of its COFF header set or cleared."""
    image = bytearray(open(source, "rb").read())
    header = int.from_bytes(image[0x3C:0x40], "little")
    if image[header:header + 4] != b"PE\0\0":
        sys.exit("%s is no PE image" % source)
    at = header + 4 + 18  # the Characteristics of the COFF file header
    flags = int.from_bytes(image[at:at + 2], "little")
    flags = flags | LARGE_ADDRESS_AWARE if on else flags & ~LARGE_ADDRESS_AWARE
    image[at:at + 2] = flags.to_bytes(2, "little")
    with open(target, "wb") as out:
        out.write(image)
    return bool(int.from_bytes(open(source, "rb").read()[at:at + 2], "little") & LARGE_ADDRESS_AWARE)


def make_export(path, mib):
    with open(path, "wb") as out:
        out.write(b"conf.LastNum=1\r\n1.Date=20030301120000\r\n1.Text=")
        left = mib * MIB
        block = PIECE * (4 * MIB // len(PIECE))
        while left > 0:
            out.write(block[:left])
            left -= min(left, len(block))
        out.write(b"\r\n")


def wine(command, cwd):
    start = time.perf_counter()
    done = subprocess.run(["wine"] + command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, done.returncode, done.stdout


def try_size(program, work, mib):
    """'converted', 'refused' (one line, status 1, nothing changed) or what went wrong."""
    board = os.path.join(work, "board")
    shutil.rmtree(board, ignore_errors=True)
    os.mkdir(board)
    export = os.path.join(board, "export.asc")
    make_export(export, mib)
    size = os.path.getsize(export)
    seconds, status, out = wine([program, "export.asc"], board)
    entries = sorted(os.listdir(board))
    verdict = "status %d" % status
    if status == 0:
        article = os.path.join(board, "data", "200303010000.cgi")
        ok = os.path.exists(article) and os.path.getsize(article) > mib * MIB * 0.99
        verdict = "converted" if ok else "converted, but the body is not whole"
    elif status == 1:
        lines = [line for line in out.replace(b"\r\n", b"\n").split(b"\n") if line.strip()]
        unchanged = entries == ["export.asc"] and os.path.getsize(export) == size
        # The banner, then the one line of the refusal.
        verdict = "refused" if unchanged and len(lines) <= 3 else "refused, but something changed"
        last = lines[-1] if lines else b""
        verdict += " (%s)" % last.decode("cp949", "replace")
    shutil.rmtree(board, ignore_errors=True)
    return verdict, seconds


def largest(program, work, step):
    """The largest size converted, to `step` MiB, and the verdict on the next size up."""
    def attempt(mib):
        verdict, seconds = try_size(program, work, mib)
        print("    %5d MiB: %s, %.1f s" % (mib, verdict, seconds), flush=True)
        return verdict

    low, high = 256, 2048
    if attempt(low) != "converted":
        return None, low, "not even %d MiB" % low
    verdict = attempt(high)
    if verdict == "converted":
        return high, None, verdict
    while high - low > step:
        mid = (low + high) // 2 // step * step
        got = attempt(mid)
        if got == "converted":
            low = mid
        else:
            high, verdict = mid, got
    return low, high, verdict


def wine_time_split(program, work):
    original = os.path.join(work, "9999.asc")
    subprocess.run([sys.executable, conversion_bench.__file__, "--make-export", original, "9999", "dates"],
                   check=True)
    board = os.path.join(work, "wine-board")
    os.mkdir(board)
    shutil.copyfile(original, os.path.join(board, "export.asc"))
    check_seconds, check_status, _ = wine([program, "--check", "export.asc"], board)
    seconds, status, _ = wine([program, "export.asc"], board)
    files = len(os.listdir(os.path.join(board, "data")))
    copy_seconds, copy_status, _ = wine(["xcopy", "data", "copied\\", "/E", "/I", "/Q", "/Y"], board)
    copied = len(os.listdir(os.path.join(board, "copied"))) if os.path.isdir(os.path.join(board, "copied")) else 0
    print("9,999 articles under Wine: conversion %.1f s (status %d, %d article files)" % (seconds, status, files))
    print("  dry run (--check: the same reading, naming and writing, no file made): %.1f s (status %d)"
          % (check_seconds, check_status))
    print("  plain copy of the %d article files under Wine (xcopy): %.1f s (status %d, %d copied)"
          % (files, copy_seconds, copy_status, copied))
    print("  the program's own: %.1f s (the dry run); the host's: %.1f s (making the files; a plain copy "
          "of them takes %.1f s)" % (check_seconds, seconds - check_seconds, copy_seconds))
    shutil.rmtree(board)
    os.remove(original)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    step = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 64
    work = tempfile.mkdtemp(prefix="tolmere-windows-bench-")
    try:
        wine_time_split(program, work)
        for on in () if "--time-only" in sys.argv else (True, False):
            copy = os.path.join(work, "tolmere-%s.exe" % ("laa" if on else "plain"))
            built_with = set_large_address_aware(program, copy, on)
            print("the largest export, large-address-aware flag %s (the build has it %s):"
                  % ("set" if on else "cleared", "set" if built_with else "cleared"), flush=True)
            converted, refused, verdict = largest(copy, work, step)
            print("  largest converted: %s MiB; %s MiB: %s"
                  % (converted if converted is not None else "none", refused, verdict), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
