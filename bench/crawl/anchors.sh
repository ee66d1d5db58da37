#!/usr/bin/env bash
# Anchor checking's cost: a generated site whose pages link to each other's
# headings (about 20 fragment links a page), served by nginx on 127.0.0.1 and
# mapped by vellumtrek with anchors=1 and anchors=0; prints wall time, CPU
# time and peak memory of each, and the missing anchors found.
# Usage: bench/crawl/anchors.sh [N ...]   (default: 2000 20000)
# Runs in a loopback-only network namespace: nothing leaves the machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$here/common.sh"
[ "${VT_IN_NAMESPACE:-}" = 1 ] || enter_namespace nginx time -- "$0" "$@"

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2000 20000)
prepare_work anchors
base="http://127.0.0.1:$port"

for n in "${sizes[@]}"; do
  site="$work/site-$n"
  mkdir -p "$site"
  python3 "$here/generate_site.py" "$site" "$n" anchors > "$work/expected-$n.json"
  chmod -R a+rX "$site"
  start_nginx "$site"
  expected=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))['missing_anchors']))" "$work/expected-$n.json")
  echo "== N = $n pages, $expected anchors gone"
  printf '%-10s %8s %8s %10s %8s\n' anchors wall_s cpu_s peak_MB missing
  for on in 1 0; do
    vt="$work/vt-$n-$on"; mkdir -p "$vt"
    printf 'packcount=20\nanchors=%s\n' "$on" > "$vt/vellum.ini"
    (cd "$vt" && /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
      "$top/build/src/app/vellumtrek" --map "$base/index.htm" --scope site >/dev/null 2>&1) || true
    # The last line: a failed run adds a line about its exit status first.
    read -r wall user sys peak < <(tail -n 1 "$work/time")
    found=$(python3 - "$vt/default.map" <<'PY'
import sys
n = 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    parts = line.split("<3>")
    if len(parts) > 1 and "<4>" in parts[1] and int(parts[1].split("<4>")[0]) & 0x2000:
        n += 1
print(n)
PY
)
    python3 -c 'import sys; on, wall, user, sys_, peak, found = sys.argv[1:]
print("%-10s %8s %8.2f %10.1f %8s" % (on, wall, float(user) + float(sys_), int(peak) / 1024, found))' \
      "$on" "$wall" "$user" "$sys" "$peak" "$found"
  done
  stop_nginx
done
