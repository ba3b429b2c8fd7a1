#!/usr/bin/env bash
# Times a whole extract of each corpus file from a BIOS image against `lhasa x` and 7-Zip's LZH
# decoder (`7zz x`) on the same member archive, side by side: whole processes, in interleaved
# rounds, medians of the rounds, on 1, 2, 4 and all processors in turn (taskset: processors 0 to
# n-1).
#
#   bench/compare-decode.sh [BUILD_DIR] [ROUNDS]
#
# The extract is `torva image.bin /other 8000:0 extract` answering "out.bin" to the name prompt,
# on a copy of an image that holds the corpus file as its only added component; the peers
# extract the member archive that the tool's writer makes of the same file (the same member
# data). BUILD_DIR (default build-bench) is configured with -DTORVA_BENCH=ON and built when its
# programs are missing; ROUNDS defaults to 21; CORES (say CORES="1 4") chooses other processor
# counts. The corpus (1 MiB each of 16-bit code, text and a BIOS-like mix of code, tables and
# padding) is made by bench/make_corpus. Each table gives wall time and processor time (user and
# system) in milliseconds, and the medians of the rounds' ratios of the extract's wall time to
# each peer's; "all" adds up the three medians of each side. The load average is printed with
# every table. Every output must equal the corpus file.
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_build "${1:-}"
rounds="${2:-21}"
cores="$(bench_cores)"
bench_require compare-decode lhasa 7zz taskset

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/ours" "$work/peer" "$work/7zz"
"$build/bench/make_corpus" "$work/corpus"
printf 'out.bin\n' >"$work/ours/answer"

echo "processors: $(nproc)  rounds: $rounds"
printf '%-6s %9s %9s\n' corpus original packed
for name in code text mix; do
  # The image that holds the file, made by the tool itself (not timed).
  cp "$work/corpus/image.bin" "$work/ours/$name-image.bin"
  cp "$work/corpus/$name.bin" "$work/ours/$name.bin"
  (cd "$work/ours" && "$build/torva" "$name-image.bin" /other 8000:0 "$name.bin" >/dev/null 2>&1)
  rm "$work/ours/$name.bin"
  printf '%-6s %9d %9d\n' "$name" "$(stat -c %s "$work/corpus/$name.bin")" \
    "$(stat -c %s "$work/corpus/$name.rom")"
done

status=0
for n in $cores; do
  cpus="0-$((n - 1))"
  bench_table_head "$n" "torva wall/cpu" "lhasa wall/cpu" "7zz wall/cpu" "÷lhasa" "÷7zz"
  sums=(0 0 0 0 0 0)
  for name in code text mix; do
    read -r w_ours c_ours w_lhasa c_lhasa w_7zz c_7zz r_lhasa r_7zz < <(
      taskset -c "$cpus" "$build/bench/paired_timer" "$rounds" \
        --dir "$work/ours" --fresh "$name-image.bin" image.bin --remove out.bin --stdin answer -- \
          "$build/torva" image.bin /other 8000:0 extract ';' \
        --dir "$work/peer" --remove "$name.bin" -- lhasa xq "../corpus/$name.rom" ';' \
        --dir "$work/7zz" --remove "$name.bin" -- 7zz x -y -tlzh "../corpus/$name.rom")
    for output in "$work/ours/out.bin" "$work/peer/$name.bin" "$work/7zz/$name.bin"; do
      if ! cmp -s "$output" "$work/corpus/$name.bin"; then
        echo "compare-decode: $name: $output differs from the corpus file" >&2
        status=1
      fi
    done
    bench_row "$name" "$w_ours" "$c_ours" "$w_lhasa" "$c_lhasa" "$w_7zz" "$c_7zz" "$r_lhasa" "$r_7zz"
    sums=($((sums[0] + w_ours)) $((sums[1] + c_ours)) $((sums[2] + w_lhasa)) $((sums[3] + c_lhasa))
          $((sums[4] + w_7zz)) $((sums[5] + c_7zz)))
  done
  bench_row all "${sums[@]}" "$(awk -v a="${sums[0]}" -v b="${sums[2]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${sums[0]}" -v b="${sums[4]}" 'BEGIN { print a / b }')"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
exit $status
