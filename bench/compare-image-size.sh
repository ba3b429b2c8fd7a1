#!/usr/bin/env bash
# Times /D, the extract of a 64 KiB member and the add of a 64 KiB option ROM on empty images of
# 256 KiB, 1 MiB, 4 MiB and 16 MiB, side by side: whole processes, in interleaved rounds,
# medians of the rounds, the load average with every table. The costs should barely grow with
# the image: "÷256K" is the median ratio of each size's wall time to the 256 KiB image's.
#
#   bench/compare-image-size.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR (default build-bench) is configured with -DTORVA_BENCH=ON and built when its
# programs are missing; ROUNDS defaults to 21. The member is the first 64 KiB of the code corpus
# of bench/make_corpus, added with /other 8000:0 (and extracted answering "out.bin").
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_build "${1:-}"
rounds="${2:-21}"
sizes=(256 1024 4096 16384)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
"$build/bench/make_corpus" "$work/corpus" "${sizes[@]}"
head -c 65536 "$work/corpus/code.bin" >"$work/corpus/rom.bin"
printf 'out.bin\n' >"$work/corpus/answer"
for kib in "${sizes[@]}"; do
  dir="$work/$kib"
  mkdir -p "$dir"
  cp "$work/corpus/rom.bin" "$work/corpus/answer" "$dir/"
  cp "$work/corpus/image-${kib}k.bin" "$dir/empty.bin"
  cp "$dir/empty.bin" "$dir/full.bin"
  (cd "$dir" && "$build/torva" full.bin /other 8000:0 rom.bin >/dev/null 2>&1)
done

status=0
echo "processors: $(nproc)  rounds: $rounds"
printf '%-8s %8s %8s %8s %8s %8s %8s %8s\n' "" "256K" "1M" "4M" "16M" "÷256K 1M" "4M" "16M"
run() {
  local label="$1"
  shift
  local sides=()
  for kib in "${sizes[@]}"; do
    [[ ${#sides[@]} -eq 0 ]] || sides+=(';')
    sides+=(--dir "$work/$kib" "$@")
  done
  local t
  t=($("$build/bench/paired_timer" "$rounds" "${sides[@]}"))
  # Ratios of the first side to the others, turned round: each size against 256 KiB.
  awk -v l="$label" -v a="${t[0]}" -v b="${t[2]}" -v c="${t[4]}" -v d="${t[6]}" -v rb="${t[8]}" \
    -v rc="${t[9]}" -v rd="${t[10]}" 'BEGIN {
      printf "%-8s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", l, a / 1000, b / 1000, c / 1000,
             d / 1000, 1 / rb, 1 / rc, 1 / rd }'
}
echo "== wall time (ms)  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
run "/D" -- "$build/torva" full.bin /D
run "extract" --fresh full.bin image.bin --remove out.bin --stdin answer -- \
  "$build/torva" image.bin /other 8000:0 extract
run "add" --fresh empty.bin image.bin -- "$build/torva" image.bin /other 8000:0 rom.bin
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for kib in "${sizes[@]}"; do
  if ! cmp -s "$work/$kib/out.bin" "$work/corpus/rom.bin"; then
    echo "compare-image-size: the extract from the ${kib} KiB image differs from the member" >&2
    status=1
  fi
done
exit $status
