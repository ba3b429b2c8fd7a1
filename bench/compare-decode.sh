#!/usr/bin/env bash
# Times a whole extract of each corpus file from a BIOS image against `lhasa x` of the same
# member archive, side by side in one run: whole processes, in interleaved pairs, medians of the
# rounds.
#
#   bench/compare-decode.sh [BUILD_DIR] [ROUNDS]
#
# The extract is `torva image.bin /other 8000:0 extract` answering "out.bin" to the name prompt,
# on a copy of an image that holds the corpus file as its only added component; lhasa extracts
# the member archive that the tool's writer makes of the same file (the same member data).
# BUILD_DIR (default build-bench) is configured with -DTORVA_BENCH=ON and built when its
# programs are missing; ROUNDS defaults to 21. The corpus (1 MiB each of 16-bit code, text and a
# BIOS-like mix of code, tables and padding) is made by bench/make_corpus. "all" adds up the
# three medians of each side. Both outputs must equal the corpus file.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
rounds="${2:-21}"

if ! command -v lhasa >/dev/null; then
  echo "compare-decode: lhasa is not installed" >&2
  exit 1
fi
if [[ ! -x "$build/torva" || ! -x "$build/bench/make_corpus" || ! -x "$build/bench/paired_timer" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVA_BENCH=ON -DTORVA_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target torva make_corpus paired_timer >/dev/null
fi
build="$(cd "$build" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/ours" "$work/peer"
"$build/bench/make_corpus" "$work/corpus"
printf 'out.bin\n' >"$work/ours/answer"

echo "cores: $(nproc)  load average: $(cut -d' ' -f1-3 /proc/loadavg)  rounds: $rounds"
printf '%-6s %9s %9s %10s %10s %7s\n' corpus original packed "torva (ms)" "lhasa (ms)" ratio
status=0
sum_ours=0
sum_peer=0
sum_original=0
sum_packed=0
for name in code text mix; do
  # The image that holds the file, made by the tool itself (not timed).
  cp "$work/corpus/image.bin" "$work/ours/$name-image.bin"
  cp "$work/corpus/$name.bin" "$work/ours/$name.bin"
  (cd "$work/ours" && "$build/torva" "$name-image.bin" /other 8000:0 "$name.bin" >/dev/null 2>&1)
  rm "$work/ours/$name.bin"
  read -r t_ours t_peer ratio < <("$build/bench/paired_timer" "$rounds" \
    --dir "$work/ours" --fresh "$name-image.bin" image.bin --remove out.bin --stdin answer -- \
      "$build/torva" image.bin /other 8000:0 extract ';' \
    --dir "$work/peer" --remove "$name.bin" -- lhasa xq "../corpus/$name.rom")
  if ! cmp -s "$work/ours/out.bin" "$work/corpus/$name.bin" ||
     ! cmp -s "$work/peer/$name.bin" "$work/corpus/$name.bin"; then
    echo "compare-decode: $name: an output differs from the corpus file" >&2
    status=1
  fi
  original=$(stat -c %s "$work/corpus/$name.bin")
  packed=$(stat -c %s "$work/corpus/$name.rom")
  awk -v n="$name" -v o="$original" -v p="$packed" -v a="$t_ours" -v b="$t_peer" -v r="$ratio" \
    'BEGIN { printf "%-6s %9d %9d %10.2f %10.2f %7.2f\n", n, o, p, a / 1000, b / 1000, r }'
  sum_ours=$((sum_ours + t_ours))
  sum_peer=$((sum_peer + t_peer))
  sum_original=$((sum_original + original))
  sum_packed=$((sum_packed + packed))
done
awk -v o="$sum_original" -v p="$sum_packed" -v a="$sum_ours" -v b="$sum_peer" \
  'BEGIN { printf "%-6s %9d %9d %10.2f %10.2f %7.2f\n", "all", o, p, a / 1000, b / 1000, a / b }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
