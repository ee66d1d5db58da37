#!/usr/bin/env bash
# Builds the Debian package vellumtrek_<version>_<arch>.deb: a release build
# installed under /usr into a staging folder, its library dependencies found
# by dpkg-shlibdeps, packed by dpkg-deb.
#   ./package.sh                      build in build-package/, the package here
#   ./package.sh --build-dir DIR      package an existing build instead
#   ./package.sh --out DIR            put the package into DIR
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=""
out=$PWD
while (($#)); do
    case $1 in
        --build-dir) build=$(cd "$2" && pwd); shift 2 ;;
        --build-dir=*) build=$(cd "${1#*=}" && pwd); shift ;;
        --out) out=$2; shift 2 ;;
        --out=*) out=${1#*=}; shift ;;
        -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "package.sh: unknown argument '$1' (see ./package.sh --help)" >&2; exit 2 ;;
    esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -z "$build" ]; then
    "$top/scripts/install-deps.sh"
    build=$top/build-package
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVT_BENCH=OFF -DVT_WERROR=OFF \
          -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
    cmake --build "$build" -j "$(nproc)"
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
gzip -9n "$root/usr/share/man/man1/vellumtrek.1"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod go-w {} +

version=$("$root/usr/bin/vellumtrek" --version | sed -n 's/^Vellumtrek \([^ ]*\).*/\1/p')
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "package.sh: the program did not tell its version" >&2; exit 1; }

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
mkdir -p "$stage/debian"
printf 'Source: vellumtrek\n\nPackage: vellumtrek\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O -e root/usr/bin/vellumtrek 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: vellumtrek
Version: $version
Architecture: $arch
Maintainer: Vellumtrek <support@vellumtrek.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: web
Priority: optional
Homepage: https://vellumtrek.invalid/
Description: web site mapper and link checker
 Vellumtrek maps a web site from a start URL and checks every link it finds,
 with up to twenty fetches at once. The map is kept as a project file that
 can be continued or verified again, and becomes a static HTML report, CSV or
 JSON for spreadsheets and scripts, or a sitemap. The desktop program has a
 Japanese user interface; the same runs work from the command line.
CONTROL

deb=$out/vellumtrek_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
