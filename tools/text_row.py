#!/usr/bin/env python3
"""Prints a row of the console text table (src/run/console_texts.cc).

    tools/text_row.py kNotMoved '파일 [%s]을 옮길 수 없습니다.\\n'

The text is given in UTF-8; "\\n" in it stands for a line end. The row holds
the Text value, the text as a UTF-8 literal and, unless the text is ASCII,
the same text in code page 949 as escaped bytes.
"""
import re
import sys
import unicodedata

INDENT = 5
ROOM = 110 - INDENT - 2  # columns for one literal: a comma or "}," may follow


def width(s):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in s)


def quoted(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def console_lines(text):
    lines = text.split("\n")
    return [line + "\n" for line in lines[:-1]] + ([lines[-1]] if lines[-1] else [])


def utf8_literals(text):
    """The text as one literal, or one per console line when it is too long."""
    if width(quoted(text)) <= ROOM:
        return [quoted(text)]
    literals = []
    for piece in console_lines(text):
        while width(quoted(piece)) > ROOM:
            cut = max(i + 1 for i, c in enumerate(piece) if c == " " and width(quoted(piece[: i + 1])) <= ROOM)
            literals.append(quoted(piece[:cut]))
            piece = piece[cut:]
        literals.append(quoted(piece))
    return literals


def cp949_literals(text):
    """The code page 949 bytes of the text, non-ASCII bytes escaped, a new
    literal at each console line and wherever a line grows too long."""
    literals = []
    for piece in console_lines(text):
        current, after_escape = "", False
        for byte in piece.encode("cp949"):
            if byte >= 0x80:
                token, is_escape = "\\x%02x" % byte, True
            else:
                token, is_escape = quoted(chr(byte))[1:-1], False
            # A hex digit right after \xNN would extend the escape.
            splits_escape = after_escape and re.fullmatch("[0-9a-fA-F]", token)
            if current and (len(current) + len(token) + 2 > ROOM or splits_escape):
                literals.append('"' + current + '"')
                current = ""
            current += token
            after_escape = is_escape
        literals.append('"' + current + '"')
    return literals


def row(name, text):
    utf8 = utf8_literals(text)
    one_line = "    {Text::%s, %s}," % (name, utf8[0])
    if text.isascii() and len(utf8) == 1 and width(one_line) <= 110:
        return one_line
    first = "    {Text::%s, %s" % (name, utf8[0])
    if len(utf8) == 1 and width(first) + 1 <= 110:
        lines = [first]
    else:
        lines = ["    {Text::%s," % name] + [" " * INDENT + literal for literal in utf8]
    if not text.isascii():
        lines[-1] += ","
        lines += [" " * INDENT + literal for literal in cp949_literals(text)]
    lines[-1] += "},"
    return "\n".join(lines)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(row(sys.argv[1], sys.argv[2].replace("\\n", "\n")))
