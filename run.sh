#!/usr/bin/env bash
# Installs what is missing, builds, and runs vellumtrek in the current folder:
#   ./run.sh                             opens the desktop window
#   ./run.sh https://example.site/       maps the site (the same as --map URL)
#   ./run.sh --continue | --verify | --help
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target vellumtrek
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  url=$1
  shift
  set -- --map "$url" "$@"
fi
exec "$top/build/src/app/vellumtrek" "$@"
