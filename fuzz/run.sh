#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: fuzz/run.sh [SECONDS_EACH]
# The committed seeds stay as they are; what the fuzzer learns goes to a
# working corpus under build/fuzz, and a crashing input to build/fuzz/findings,
# from where it is also printed in the log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --workflow --preset fuzz >/dev/null
out=build/fuzz/work
mkdir -p "$out" build/fuzz/findings
status=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  target="build/fuzz/fuzz/${name}_fuzz"
  [ -x "$target" ] || { echo "no fuzz target for $seeds" >&2; status=1; continue; }
  mkdir -p "$out/$name"
  echo "== ${name}_fuzz for ${seeds%/} (${seconds}s)"
  if ! "$target" -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ "$out/$name" "$seeds" \
        >"build/fuzz/$name.log" 2>&1; then
    status=1
    tail -n 60 "build/fuzz/$name.log"
    for finding in build/fuzz/findings/*; do
      [ -f "$finding" ] || continue
      echo "reproducer $finding (base64):"
      base64 "$finding"
    done
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "build/fuzz/$name.log" || true
done
exit "$status"
