#!/usr/bin/env bash
# Builds the Debian package from a configured build directory, has lintian check it (any error or
# warning fails), installs it with dpkg, runs the installed tool from the PATH and removes the
# package again. Needs root (or sudo), and refuses to touch a torva package installed before.
#   tests/package/check_deb.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/privileged.sh
build=$(realpath "${1:-build}")

version=$(sed -n 's/^set(TORVA_VERSION \([^)]*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no TORVA_VERSION in CMakeLists.txt" >&2; exit 1; }
if dpkg-query -W -f='${Status}' torva 2>/dev/null | grep -q "ok installed"; then
  echo "a torva package is installed already; remove it before running this check" >&2
  exit 1
fi

cmake --build "$build" -j"${TORVA_JOBS:-$(nproc)}" >/dev/null
rm -f "$build"/torva_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb="$build/torva_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "cpack made no $deb" >&2; ls "$build"/*.deb >&2 || true; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version is not $version" >&2; exit 1; }

echo "== lintian $(basename "$deb")"
status=0
report=$(lintian --pedantic -I --fail-on error,warning "$deb" 2>"$build/lintian.log") || status=$?
[ -z "$report" ] || echo "$report"
if [ $status -ne 0 ] || grep -q '^[EW]:' <<<"$report"; then
  grep -v 'running with root privileges' "$build/lintian.log" >&2 || true
  echo "lintian reports errors or warnings, or did not run (status $status)" >&2
  exit 1
fi

echo "== dpkg -i, run from the PATH, dpkg -r"
trap 'as_root dpkg -r torva >/dev/null 2>&1 || true' EXIT
as_root dpkg -i "$deb" >/dev/null
installed=$(command -v torva)
[ "$installed" = /usr/bin/torva ] || { echo "torva on the PATH is $installed, not /usr/bin/torva" >&2; exit 1; }
output=$(torva --version)
expected="torva $version"
[ "$(head -n 1 <<<"$output")" = "$expected" ] || {
  echo "installed torva printed \"$(head -n 1 <<<"$output")\", not \"$expected\"" >&2
  exit 1
}
zcat /usr/share/man/man1/torva.1.gz | head -n 1 | grep -qF "\"torva $version\"" ||
  { echo "the installed manual page does not show version $version" >&2; exit 1; }
[ -f /usr/share/doc/torva/copyright ] && [ -f /usr/share/doc/torva/changelog.gz ]
[ -f /usr/share/bash-completion/completions/torva ] ||
  { echo "the package lacks its bash completion" >&2; exit 1; }
[ "$(dpkg-deb -f "$deb" Suggests)" = bash-completion ] ||
  { echo "the package does not suggest bash-completion" >&2; exit 1; }
for schema in list verify manifest edit failure version help; do
  [ -f "/usr/share/torva/schemas/$schema.schema.json" ] ||
    { echo "the package lacks the schema $schema.schema.json" >&2; exit 1; }
done
as_root dpkg -r torva >/dev/null
trap - EXIT
if dpkg-query -W -f='${Status}' torva 2>/dev/null | grep -q "ok installed"; then
  echo "dpkg -r left torva installed" >&2
  exit 1
fi
echo "package $(basename "$deb"): lintian clean, installs, runs and removes"
