#!/usr/bin/env bash
# Crawl benchmark: a generated site served by nginx on 127.0.0.1, mapped by
# vellumtrek (20 connections) and by the tools a user would pick instead,
# side by side, over plain HTTP and over TLS (a certificate made for the
# run). Usage: bench/crawl/run.sh [N ...]   (default: 2000 20000)
# VT_SCHEMES="http https" (the default) picks the schemes; VT_HTTPS=1 is
# "https" alone. VT_SETTINGS adds lines to vellumtrek's settings (such as
# "hostconns=4" or "http10=1"); VT_PEERS="wget linkchecker" (the default)
# picks the other tools, "" none. VT_PEER_SECONDS bounds each peer's run.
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
schemes=${VT_SCHEMES:-http https}
[ "${VT_HTTPS:-}" = 1 ] && schemes=https
peers=${VT_PEERS-wget linkchecker}
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf '[checking]\nsslverify=%s\n' "$work/cert.pem" > "$work/linkcheckerrc"
timing() { /usr/bin/time -f '%e %U %S %M' -o "$1" "${@:2}"; }

for n in "${sizes[@]}"; do
  site="$work/site-$n"
  mkdir -p "$site" "$work/temp"
  python3 "$here/generate_site.py" "$site" "$n" > "$work/expected-$n.json"
  chmod -R a+rX "$site"
  for scheme in $schemes; do
    listen_tls=; trust_vt=; trust_wget=(); trust_lc=()
    if [ "$scheme" = https ]; then
      listen_tls=" ssl; ssl_certificate $work/cert.pem; ssl_certificate_key $work/key.pem"
      trust_vt="cafile=$work/cert.pem"
      trust_wget=(--ca-certificate="$work/cert.pem")
      trust_lc=(--config "$work/linkcheckerrc")
    fi
    base="$scheme://127.0.0.1:$port"
    run="$work/$scheme-$n"; mkdir -p "$run"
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

    vt="$run/vt"; mkdir -p "$vt"
    printf 'packcount=20\n%s\n%s\n' "$trust_vt" "${VT_SETTINGS:-}" > "$vt/vellum.ini"
    (cd "$vt" && timing "$run/time-vt" "$top/build/src/app/vellumtrek" --map "$base/index.htm" --scope site >/dev/null 2>&1) || true
    entries=("vellumtrek,$vt/default.map,$run/time-vt")

    if [[ " $peers " == *" wget "* ]]; then
      (cd "$run" && timing "$run/time-wget" timeout "${VT_PEER_SECONDS:-900}" wget --spider --recursive --level=inf \
          --no-verbose -e robots=off --no-directories "${trust_wget[@]}" -o "$run/wget.log" "$base/index.htm") || true
      entries+=("wget,$run/wget.log,$run/time-wget")
    fi
    # Bounded: on this machine linkchecker has been seen to stall on large sites.
    if [[ " $peers " == *" linkchecker "* ]]; then
      (cd "$run" && timing "$run/time-lc" timeout "${VT_PEER_SECONDS:-900}" linkchecker "${trust_lc[@]}" --no-status \
          --verbose --threads 20 --ignore-url='^mailto:' --no-warnings -o csv "$base/index.htm" > "$run/lc.csv" 2>/dev/null) || true
      entries+=("linkchecker,$run/lc.csv,$run/time-lc")
    fi

    echo "$scheme" > "$run/scheme"
    python3 "$here/compare.py" "$work/expected-$n.json" "$base" "$n" "${entries[@]}" | tee "$run/table"
    kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
  done
done

# Every table again, one after the other, for reading side by side.
echo
echo "== summary"
for n in "${sizes[@]}"; do
  for scheme in $schemes; do
    [ -f "$work/$scheme-$n/table" ] && { echo "-- $scheme"; cat "$work/$scheme-$n/table"; }
  done
done
