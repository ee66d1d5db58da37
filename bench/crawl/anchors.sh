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
if [ "${VT_IN_NAMESPACE:-}" != 1 ]; then
  for p in nginx time; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$p"; }
  done
  "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build" --target vellumtrek >/dev/null
  exec unshare -n env VT_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2000 20000)
work=$(mktemp -d /tmp/vt-anchors-XXXXXX)
chmod 755 "$work"
nginx_pid=
cleanup() { [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"

for n in "${sizes[@]}"; do
  site="$work/site-$n"
  mkdir -p "$site" "$work/temp"
  python3 "$here/generate_site.py" "$site" "$n" anchors > "$work/expected-$n.json"
  chmod -R a+rX "$site"
  cat > "$work/nginx.conf" <<CONF
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 8192; }
http {
  access_log off;
  client_body_temp_path $work/temp/body; proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi; uwsgi_temp_path $work/temp/uwsgi; scgi_temp_path $work/temp/scgi;
  types { text/html htm; image/gif gif; }
  server { listen 127.0.0.1:$port; root $site; }
}
CONF
  /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.05; done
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
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
done
