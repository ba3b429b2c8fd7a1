#!/usr/bin/env bash
# Times the tool's extraction against `lhasa x` on the same member archives, side by side in one
# run, and prints the ratio per corpus file (ours / lhasa; at most 1.0 means no slower).
#
#   bench/compare-decode.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-bench) is configured with -DTORVA_BENCH=ON and built when the
# benchmark programs are missing. Each archive is extracted RUNS times (default 30) by each
# program, alternating, and the fastest run of each counts.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${2:-30}"

if ! command -v lhasa >/dev/null; then
  echo "compare-decode: lhasa is not installed" >&2
  exit 1
fi
if [[ ! -x "$build/bench/extract_one" || ! -x "$build/bench/make_corpus" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVA_BENCH=ON -DTORVA_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target extract_one make_corpus >/dev/null
fi
build="$(cd "$build" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/make_corpus" "$work"
mkdir -p "$work/ours" "$work/peer"

now() { date +%s%N; }

printf '%-8s %10s %10s %12s %12s %7s\n' file original packed "ours (ms)" "lhasa (ms)" ratio
status=0
for name in text code zeros random; do
  archive="$work/$name.rom"
  best_ours=""
  best_peer=""
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    (cd "$work/ours" && "$build/bench/extract_one" "$archive")
    t=$(( ($(now) - start) / 1000 ))
    [[ -z "$best_ours" || $t -lt $best_ours ]] && best_ours=$t
    start=$(now)
    (cd "$work/peer" && lhasa xfq "$archive" >/dev/null)
    t=$(( ($(now) - start) / 1000 ))
    [[ -z "$best_peer" || $t -lt $best_peer ]] && best_peer=$t
  done
  if ! cmp -s "$work/ours/original.tmp" "$work/$name.bin" ||
     ! cmp -s "$work/peer/$name.bin" "$work/$name.bin"; then
    echo "compare-decode: $name: output differs from the corpus file" >&2
    status=1
  fi
  awk -v name="$name" -v original="$(stat -c %s "$work/$name.bin")" \
    -v packed="$(stat -c %s "$archive")" -v ours="$best_ours" -v peer="$best_peer" \
    'BEGIN { printf "%-8s %10d %10d %12.2f %12.2f %7.2f\n", name, original, packed,
             ours / 1000, peer / 1000, ours / peer }'
done
exit $status
