#!/usr/bin/env bash
# Crawl benchmark: a generated site served by nginx on 127.0.0.1, mapped by
# vellumtrek (20 connections) and by the tools a user would pick instead,
# side by side. Usage: bench/crawl/run.sh [N ...]   (default: 2000 20000)
# VT_HTTPS=1 serves the site over TLS with a certificate made for the run.
# Runs in a loopback-only network namespace: nothing leaves the machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
if [ "${VT_IN_NAMESPACE:-}" != 1 ]; then
  need=()
  for p in nginx wget linkchecker time; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  if ((${#need[@]})); then apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"; fi
  "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build" --target vellumtrek >/dev/null
  exec unshare -n env VT_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2000 20000)
work=$(mktemp -d /tmp/vt-crawl-XXXXXX)
chmod 755 "$work"
nginx_pid=
cleanup() { [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
scheme=http; listen_tls=; trust_vt=; trust_wget=(); trust_lc=()
if [ "${VT_HTTPS:-}" = 1 ]; then
  scheme=https
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  listen_tls=" ssl; ssl_certificate $work/cert.pem; ssl_certificate_key $work/key.pem"
  trust_vt="cafile=$work/cert.pem"
  trust_wget=(--ca-certificate="$work/cert.pem")
  printf '[checking]\nsslverify=%s\n' "$work/cert.pem" > "$work/linkcheckerrc"
  trust_lc=(--config "$work/linkcheckerrc")
fi
base="$scheme://127.0.0.1:$port"
timing() { /usr/bin/time -f '%e %U %S %M' -o "$1" "${@:2}"; }

for n in "${sizes[@]}"; do
  site="$work/site-$n"
  mkdir -p "$site" "$work/temp"
  python3 "$here/generate_site.py" "$site" "$n" > "$work/expected-$n.json"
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
  server { listen 127.0.0.1:$port$listen_tls; root $site; }
}
CONF
  /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.05; done
  echo "== $scheme, N = $n"

  vt="$work/vt-$n"; mkdir -p "$vt"
  printf 'packcount=20\n%s\n' "$trust_vt" > "$vt/vellum.ini"
  (cd "$vt" && timing "$work/time-vt-$n" "$top/build/src/app/vellumtrek" --map "$base/index.htm" --scope site >/dev/null 2>&1) || true

  (cd "$work" && timing "$work/time-wget-$n" wget --spider --recursive --level=inf --no-verbose \
      -e robots=off --no-directories "${trust_wget[@]}" -o "$work/wget-$n.log" "$base/index.htm") || true

  # Bounded: on this machine linkchecker has been seen to stall on large sites.
  (cd "$work" && timing "$work/time-lc-$n" timeout "${VT_PEER_SECONDS:-900}" linkchecker "${trust_lc[@]}" --no-status --verbose \
      --threads 20 --ignore-url='^mailto:' --no-warnings -o csv "$base/index.htm" > "$work/lc-$n.csv" 2>/dev/null) || true

  python3 "$here/compare.py" "$work/expected-$n.json" "$base" "$n" \
    "vellumtrek,$vt/default.map,$work/time-vt-$n" \
    "wget,$work/wget-$n.log,$work/time-wget-$n" \
    "linkchecker,$work/lc-$n.csv,$work/time-lc-$n"
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
done
