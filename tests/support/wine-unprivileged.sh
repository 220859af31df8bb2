#!/bin/sh
# Runs a Windows test program under Wine as the user nobody, in a Wine prefix
# of that user's own below DIR, when the tests run as root (Wine run as root
# writes to read-only files). Elsewhere the suite runs unprivileged already.
#
# usage: wine-unprivileged.sh DIR PROGRAM [ARGUMENT...]
# TOLMERE_LOCALE_DIR, when it holds ko_KR.UTF-8, gives Wine code page 949.
set -eu
dir=$1
shift
if [ "$(id -u)" != 0 ]; then
  echo "not root: the suite runs unprivileged already"
  exit 0
fi
mkdir -p "$dir/home"
chown 65534:65534 "$dir" "$dir/home"
locale_dir=${TOLMERE_LOCALE_DIR:-}
# Wine's server would keep this script's output open for seconds after the
# program ends: the output goes to a file, and the server is stopped.
exec </dev/null
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$dir/home" WINEPREFIX="$dir/wine-prefix" TOLMERE_UNPRIVILEGED=1 \
  LOCPATH="$locale_dir" LC_ALL=ko_KR.UTF-8 \
  sh -c 'wine "$@" >"$HOME/output" 2>&1; status=$?; wineserver -k 2>/dev/null; exit $status' wine "$@" ||
  status=$?
cat "$dir/home/output"
exit "$status"
