#!/usr/bin/env bash
# Takes docs/screenshot.png: the desktop window during a real crawl of a
# generated local site (nginx on 127.0.0.1, each reply slowed so that the
# crawl is still going when the picture is taken), under Xvfb; then the
# pictures of every dialog into docs/dialogs/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
  apt-get update -qq && apt-get install -y -qq xvfb xdotool imagemagick >/dev/null
fi
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target vellumtrek dialog_gallery >/dev/null

work=$(mktemp -d)
chmod 755 "$work"  # nginx workers read the site as another user
port=18431
display=:77
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

site="$work/site"
mkdir -p "$site" "$work/temp" "$work/map"
python3 "$top/bench/crawl/generate_site.py" "$site" 600 >/dev/null
chmod -R a+rX "$site"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/temp/body; proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi; uwsgi_temp_path $work/temp/uwsgi; scgi_temp_path $work/temp/scgi;
  types { text/html htm; image/gif gif; }
  server { listen 127.0.0.1:$port; root $site; limit_rate 1k; }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
Xvfb "$display" -screen 0 1100x720x24 -nolisten tcp &
pids+=($!)
sleep 1

printf 'state=0\npackcount=10\nnewwin=2\n' > "$work/map/vellum.ini"
printf 'OWNER=Vellumtrek 104\nURL=http://127.0.0.1:%s/index.htm\nBODY=\n' "$port" > "$work/map/default.map"
(cd "$work/map" && DISPLAY=$display LANG=ja_JP.UTF-8 "$top/build/src/app/vellumtrek" >/dev/null 2>&1) &
pids+=($!)
export DISPLAY=$display
win=
for _ in $(seq 50); do win=$(xdotool search --name 'Vellumtrek - ' 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.2; done
xdotool windowsize "$win" 1080 680
xdotool windowmove "$win" 0 0
sleep 0.5
xdotool windowfocus --sync "$win"
xdotool key --window "$win" Return   # Start, from the URL field
sleep 1
xdotool key Return                    # OK in the start options dialog
sleep "${VT_SHOT_SECONDS:-6}"
# Without a window manager nothing asks for the area the dialog covered to
# be painted again: a resize does.
xdotool mousemove 1099 719   # no tool tip over the list
xdotool windowsize "$win" 1080 681
sleep 0.5
mkdir -p "$top/docs"
import -window "$win" "$top/docs/screenshot.png"
echo "wrote docs/screenshot.png"
kill "${pids[2]}" 2>/dev/null || true   # the program saves its map and ends
DISPLAY=$display LANG=ja_JP.UTF-8 "$top/build/dialog_gallery" "$top/docs/dialogs" 2>/dev/null
echo "wrote docs/dialogs/"

# The loading dialog while it reads a large map, taken from the screen (not
# from the widget), so it shows what was really painted during the work.
mkdir -p "$work/load"
printf 'state=0\n' > "$work/load/vellum.ini"
python3 - "$work/load/default.map" <<'PY'
import sys
kinds = [(0x44, 4), (0x40, 0x18), (0x1004, 4), (0x0800, 4), (0x0404, 4), (0x0104, 4), (0x0064, 4)]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("OWNER=Vellumtrek 104\nURL=http://www.example.jp/\nBODY=\n")
    for i in range(400000):
        kind, state = kinds[i % len(kinds)]
        title = "Page %d" % i
        f.write("%-50s<1>http://www.example.jp/p%d.htm<2>%5d<3>%5d<4>http://www.example.jp/<5>120<6><7>\n"
                % (title, i, kind, state))
PY
(cd "$work/load" && DISPLAY=$display "$top/build/src/app/vellumtrek" >/dev/null 2>&1) &
pids+=($!)
loading=
for _ in $(seq 100); do
  loading=$(xdotool search --name 'プロジェクトを読み込み中' 2>/dev/null | head -1) && [ -n "$loading" ] && break
  sleep 0.05
done
sleep "${VT_LOAD_SHOT_SECONDS:-1.5}"
import -window "$loading" "$top/docs/dialogs/loading_live.png"
echo "wrote docs/dialogs/loading_live.png"
kill "${pids[3]}" 2>/dev/null || true
