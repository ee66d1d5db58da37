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
. "$here/common.sh"
[ "${VT_IN_NAMESPACE:-}" = 1 ] || enter_namespace nginx wget linkchecker time -- "$0" "$@"

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2000 20000)
prepare_work crawl
schemes=${VT_SCHEMES:-http https}
[ "${VT_HTTPS:-}" = 1 ] && schemes=https
peers=${VT_PEERS-wget linkchecker}
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf '[checking]\nsslverify=%s\n' "$work/cert.pem" > "$work/linkcheckerrc"
timing() { /usr/bin/time -f '%e %U %S %M' -o "$1" "${@:2}"; }

for n in "${sizes[@]}"; do
  site="$work/site-$n"
  mkdir -p "$site"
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
    start_nginx "$site" "$listen_tls"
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
    stop_nginx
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
