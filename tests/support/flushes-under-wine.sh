#!/bin/sh
# Converts EXPORT with the Windows converter under Wine, traced by strace,
# and checks that every file the run puts in place went to the disk once:
# Wine turns each FlushFileBuffers into one fsync of the file's Unix
# descriptor, which strace -y shows with the file's name. Each article file
# in data is flushed exactly once, and so are the three temporary files (the
# rewritten export, index.cgi and count.cgi); no other file of the board
# directory is, but for the run's own records in .tolmere (the journal and
# the undo record). Wine's own flushes elsewhere (its prefix, say) do not
# count.
#
# usage: flushes-under-wine.sh DIR CONVERTER EXPORT ARTICLES
# DIR is made afresh; ARTICLES is the number of article files EXPORT gives.
# Exits 77, which CTest takes for a skipped test, without strace or where it
# may not trace.
set -eu
dir=$1
converter=$2
export_file=$3
articles=$4

if ! command -v strace >/dev/null 2>&1; then
  echo "strace is not installed"
  exit 77
fi
rm -rf "$dir"
mkdir -p "$dir/board"
cp "$export_file" "$dir/board/board.asc"
if ! strace -o /dev/null true 2>/dev/null; then
  echo "strace may not trace here"
  exit 77
fi

cd "$dir/board"
exec </dev/null
status=0
strace -f -qq -y -e trace=fsync,fdatasync -o "$dir/trace" \
  ${TOLMERE_WINE:-wine} "$converter" board.asc >"$dir/output" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  echo "the converter ended with status $status"
  cat "$dir/output"
  exit 1
fi

board=$(pwd -P)
# Every flush of a file of the board directory, by name relative to it.
sed -n "s|.*f\(data\)\?sync([0-9]*<$board/\([^>]*\)>).*|\2|p" "$dir/trace" | sort >"$dir/flushed"
echo "flushes of the board directory's files:"
cat "$dir/flushed"

failed=0
for file in data/*.cgi; do
  count=$(grep -c -x -F "$file" "$dir/flushed" || true)
  if [ "$count" != 1 ]; then
    echo "FAILED: $file flushed $count times"
    failed=1
  fi
done
made=$(ls data | wc -l)
if [ "$made" != "$articles" ]; then
  echo "FAILED: $made article files, not $articles"
  failed=1
fi
temporary=$(grep -c -x '\.tolmere-[0-9a-f]\{16\}\.tmp' "$dir/flushed" || true)
distinct=$(grep -x '\.tolmere-[0-9a-f]\{16\}\.tmp' "$dir/flushed" | sort -u | wc -l)
if [ "$temporary" != 3 ] || [ "$distinct" != 3 ]; then
  echo "FAILED: $temporary flushes of $distinct temporary files, not one of each of three"
  failed=1
fi
others=$(grep -v -x -e 'data/[0-9]\{12\}\.cgi' -e '\.tolmere-[0-9a-f]\{16\}\.tmp' -e '\.tolmere/.*' "$dir/flushed" |
  wc -l)
if [ "$others" != 0 ]; then
  echo "FAILED: $others flushes of other files"
  failed=1
fi
exit "$failed"
