#!/usr/bin/env bash
# Times a whole add of each corpus file to a BIOS image against `gzip -6` of the same file, side
# by side in one run: whole processes, in interleaved pairs, medians of the rounds.
#
#   bench/compare-encode.sh [BUILD_DIR] [ROUNDS]
#
# The add is `torva image.bin /other 8000:0 FILE` on a fresh copy of an empty 2 MiB image
# (member writing, placement, append, checksum, commit). BUILD_DIR (default build-bench) is
# configured with -DTORVA_BENCH=ON and built when its programs are missing; ROUNDS defaults to
# 21. The corpus (1 MiB each of 16-bit code, text and a BIOS-like mix of code, tables and
# padding) is made by bench/make_corpus. "all" adds up the three medians of each side. Every
# member archive the add writes must pass `lhasa t`.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
rounds="${2:-21}"

for program in gzip lhasa; do
  if ! command -v "$program" >/dev/null; then
    echo "compare-encode: $program is not installed" >&2
    exit 1
  fi
done
if [[ ! -x "$build/torva" || ! -x "$build/bench/make_corpus" || ! -x "$build/bench/paired_timer" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVA_BENCH=ON -DTORVA_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target torva make_corpus paired_timer >/dev/null
fi
build="$(cd "$build" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/ours" "$work/peer"
"$build/bench/make_corpus" "$work/corpus"

echo "cores: $(nproc)  load average: $(cut -d' ' -f1-3 /proc/loadavg)  rounds: $rounds"
printf '%-6s %9s %9s %9s %10s %10s %7s\n' corpus original torva gzip "torva (ms)" "gzip (ms)" ratio
status=0
sum_ours=0
sum_gzip=0
sum_original=0
sum_member=0
sum_gz=0
for name in code text mix; do
  cp "$work/corpus/$name.bin" "$work/ours/$name.bin"
  cp "$work/corpus/$name.bin" "$work/peer/$name.bin"
  read -r t_ours t_gzip ratio < <("$build/bench/paired_timer" "$rounds" \
    --dir "$work/ours" --fresh ../corpus/image.bin image.bin -- \
      "$build/torva" image.bin /other 8000:0 "$name.bin" ';' \
    --dir "$work/peer" --stdout "$name.gz" -- gzip -6 -c "$name.bin")
  # The add must have written a sound member archive and placed it in the image.
  if ! (cd "$work/ours" && lhasa tq bios.rom >/dev/null 2>&1); then
    echo "compare-encode: $name: lhasa rejects the member archive" >&2
    status=1
  fi
  if cmp -s "$work/ours/image.bin" "$work/corpus/image.bin"; then
    echo "compare-encode: $name: the image was not changed" >&2
    status=1
  fi
  original=$(stat -c %s "$work/corpus/$name.bin")
  member=$(stat -c %s "$work/ours/bios.rom")
  gz=$(stat -c %s "$work/peer/$name.gz")
  awk -v n="$name" -v o="$original" -v m="$member" -v g="$gz" -v a="$t_ours" -v b="$t_gzip" \
    -v r="$ratio" 'BEGIN { printf "%-6s %9d %9d %9d %10.2f %10.2f %7.2f\n", n, o, m, g,
                           a / 1000, b / 1000, r }'
  sum_ours=$((sum_ours + t_ours))
  sum_gzip=$((sum_gzip + t_gzip))
  sum_original=$((sum_original + original))
  sum_member=$((sum_member + member))
  sum_gz=$((sum_gz + gz))
done
awk -v o="$sum_original" -v m="$sum_member" -v g="$sum_gz" -v a="$sum_ours" -v b="$sum_gzip" \
  'BEGIN { printf "%-6s %9d %9d %9d %10.2f %10.2f %7.2f\n", "all", o, m, g, a / 1000, b / 1000,
           a / b }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
