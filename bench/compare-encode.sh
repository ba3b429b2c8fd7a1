#!/usr/bin/env bash
# Times the tool's member writer against `gzip -6` and `jlha a` on the same inputs, side by side
# in one run, and prints the ratios per corpus file (ours / peer; at most 1.0 means no slower).
#
#   bench/compare-encode.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-bench) is configured with -DTORVA_BENCH=ON and built when the
# programs are missing. Each file is compressed RUNS times (default 20) by each program in turn,
# and the fastest run of each counts. jlha starts a Java virtual machine, which its times include.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${2:-20}"

for program in gzip lhasa; do
  if ! command -v "$program" >/dev/null; then
    echo "compare-encode: $program is not installed" >&2
    exit 1
  fi
done
have_jlha=0
command -v jlha >/dev/null && have_jlha=1
if [[ ! -x "$build/bench/encode_one" || ! -x "$build/bench/make_corpus" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVA_BENCH=ON -DTORVA_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target encode_one make_corpus >/dev/null
fi
build="$(cd "$build" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/make_corpus" "$work"
mkdir -p "$work/peer"

now() { date +%s%N; }
# Microseconds of the fastest of the runs of "$@".
best_of() {
  local best="" start t
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    "$@" >/dev/null 2>&1
    t=$(( ($(now) - start) / 1000 ))
    [[ -z "$best" || $t -lt $best ]] && best=$t
  done
  echo "$best"
}
ours() { "$build/bench/encode_one" "$work/$1.bin" "$work/$1.rom"; }
gzip6() { gzip -6 -c "$work/$1.bin" >"$work/$1.gz"; }
jlha_a() { rm -f "$work/peer/$1.lzh" && (cd "$work" && jlha a "peer/$1.lzh" "$1.bin"); }

printf '%-7s %8s %8s %8s %8s %10s %10s %10s %8s %8s\n' file original ours gzip jlha \
  "ours (ms)" "gzip (ms)" "jlha (ms)" "/gzip" "/jlha"
status=0
for name in text code zeros random; do
  t_ours=$(best_of ours "$name")
  t_gzip=$(best_of gzip6 "$name")
  t_jlha=0
  jlha_size=0
  if ((have_jlha)); then
    t_jlha=$(best_of jlha_a "$name")
    jlha_size=$(stat -c %s "$work/peer/$name.lzh")
  fi
  # The archive must pass the peer's CRC check and decode to the input.
  if ! (cd "$work/peer" && lhasa tq "$work/$name.rom" >/dev/null 2>&1); then
    echo "compare-encode: $name: lhasa rejects the archive" >&2
    status=1
  fi
  awk -v name="$name" -v original="$(stat -c %s "$work/$name.bin")" \
    -v ours_size="$(stat -c %s "$work/$name.rom")" -v gzip_size="$(stat -c %s "$work/$name.gz")" \
    -v jlha_size="$jlha_size" -v ours="$t_ours" -v gz="$t_gzip" -v jl="$t_jlha" \
    'BEGIN { printf "%-7s %8d %8d %8d %8d %10.2f %10.2f %10.2f %8.2f %8s\n", name, original,
             ours_size, gzip_size, jlha_size, ours / 1000, gz / 1000, jl / 1000, ours / gz,
             (jl > 0 ? sprintf("%.2f", ours / jl) : "-") }'
done
exit $status
