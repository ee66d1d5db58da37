#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its name, its
# file list, dependencies found by dpkg-shlibdeps and resolvable by apt, the
# desktop entry and AppStream validators, the bash completion, and the
# unpacked program mapping a site on 127.0.0.1 from another folder with the
# report's static files taken from its share/vellumtrek.
#   check_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=$1
build=$2
work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

deb=$("$top/package.sh" --build-dir "$build" --out "$work/out" | tail -n 1)
version=$("$build/src/app/vellumtrek" --version | sed -n 's/^Vellumtrek \([^ ]*\).*/\1/p')
[ "$deb" = "$work/out/vellumtrek_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $deb"

# The file list, exactly.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -Ev '^$|/$' | sort >"$work/files"
{
    echo usr/bin/vellumtrek
    echo usr/share/applications/vellumtrek.desktop
    echo usr/share/bash-completion/completions/vellumtrek
    for size in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x${size}/apps/vellumtrek.png"; done
    echo usr/share/icons/hicolor/scalable/apps/vellumtrek.svg
    echo usr/share/man/man1/vellumtrek.1.gz
    echo usr/share/metainfo/invalid.vellumtrek.vellumtrek.metainfo.xml
    for f in "$top"/assets/manual/*; do echo "usr/share/vellumtrek/manual/$(basename "$f")"; done
    for f in "$top"/assets/report/*; do echo "usr/share/vellumtrek/report/$(basename "$f")"; done
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "unexpected file list"

# Dependencies as dpkg-shlibdeps finds them: versioned, the libraries the
# program links.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libssl3; do
    [[ ", $depends" == *", $lib (>= "* ]] || fail "no versioned $lib in Depends: $depends"
done
apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install it"; }

# What the package installs passes the desktop's own validators.
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/vellumtrek.desktop" || fail "desktop entry"
appstreamcli validate-tree --no-net "$root" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "AppStream"; }
bash -c "source '$root/usr/share/bash-completion/completions/vellumtrek' && complete -p vellumtrek" >/dev/null ||
    fail "bash completion"
gzip -t "$root/usr/share/man/man1/vellumtrek.1.gz" || fail "man page"

# The unpacked program works from any folder and finds its data.
echo "<!-- installed copy -->" >>"$root/usr/share/vellumtrek/report/frame.htm"
mkdir -p "$work/site" "$work/elsewhere"
printf '<html><title>Home</title><a href="a.htm">A</a> <a href="gone.htm">Gone</a></html>' >"$work/site/index.htm"
printf '<html><title>A</title></html>' >"$work/site/a.htm"
python3 - "$work/site" "$work/port" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *args: None
server = http.server.HTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os; os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the local web server did not start"
port=$(cat "$work/port")
cd "$work/elsewhere"
"$root/usr/bin/vellumtrek" --version | grep -q "^Vellumtrek $version" || fail "--version"
status=0
"$root/usr/bin/vellumtrek" --map "http://127.0.0.1:$port/index.htm" --export=links.csv >"$work/map.log" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/map.log" >&2; fail "map exited with $status, not 1 (one bad link)"; }
grep -q '^Mapped in .*: 3 links' "$work/map.log" || { cat "$work/map.log" >&2; fail "map summary"; }
[ "$(grep -c . links.csv)" = 4 ] || fail "links.csv: $(cat links.csv)"
grep -q 'installed copy' frame.htm || fail "the report's frame.htm is not the installed one"
echo "package $deb: file list, dependencies, validators and a local map are fine"
