#!/usr/bin/env bash
# Times a whole add of each corpus file to a BIOS image against `gzip -6` and `pigz -6` of the
# same file, side by side: whole processes, in interleaved rounds, medians of the rounds, on 1, 2,
# 4 and all processors in turn (taskset: processors 0 to n-1, `pigz -p n`).
#
#   bench/compare-encode.sh [BUILD_DIR] [ROUNDS]
#
# The add is `torva image.bin /other 8000:0 FILE` on a fresh copy of an empty 2 MiB image
# (member writing, placement, append, checksum, commit). BUILD_DIR (default build-bench) is
# configured with -DTORVA_BENCH=ON and built when its programs are missing; ROUNDS defaults to
# 21; CORES (say CORES="1 4") chooses other processor counts, FIRST_CPU (default 0) the first
# processor of each set (FIRST_CPU=4: processors 4 to 4+n-1), to keep clear of other work on a
# shared machine. The corpus (1 MiB each of 16-bit
# code, text and a BIOS-like mix of code, tables and padding) is made by bench/make_corpus.
# Each table gives wall time and processor time (user and system, all threads) in milliseconds,
# and the medians of the rounds' ratios of the add's wall time to each peer's; "all" adds up the
# three medians of each side. The load average is printed with every table. Every member
# archive the add writes must pass `lhasa t`. PEAK=1 adds the add's peak memory (maximum resident
# set, /usr/bin/time) on each processor count.
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_build "${1:-}"
rounds="${2:-21}"
cores="$(bench_cores)"
bench_require compare-encode gzip pigz lhasa taskset

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/ours" "$work/peer"
"$build/bench/make_corpus" "$work/corpus"

echo "processors: $(nproc)  rounds: $rounds"
printf '%-6s %9s %9s %9s %9s\n' corpus original torva gzip pigz
for name in code text mix; do
  gzip -6 -c "$work/corpus/$name.bin" >"$work/peer/$name.gz"
  pigz -6 -c "$work/corpus/$name.bin" >"$work/peer/$name.pz"
  (cd "$work/ours" && cp "../corpus/image.bin" image.bin && cp "../corpus/$name.bin" . &&
    "$build/torva" image.bin /other 8000:0 "$name.bin" >/dev/null 2>&1 && mv bios.rom "$name.rom")
  printf '%-6s %9d %9d %9d %9d\n' "$name" "$(stat -c %s "$work/corpus/$name.bin")" \
    "$(stat -c %s "$work/ours/$name.rom")" "$(stat -c %s "$work/peer/$name.gz")" \
    "$(stat -c %s "$work/peer/$name.pz")"
done

status=0
for n in $cores; do
  first="${FIRST_CPU:-0}"
  cpus="$first-$((first + n - 1))"
  bench_table_head "$n" "torva wall/cpu" "gzip wall/cpu" "pigz wall/cpu" "÷gzip" "÷pigz"
  [[ "$first" == 0 ]] || echo "(on processors $cpus)"
  sums=(0 0 0 0 0 0)
  for name in code text mix; do
    read -r w_ours c_ours w_gzip c_gzip w_pigz c_pigz r_gzip r_pigz < <(
      taskset -c "$cpus" "$build/bench/paired_timer" "$rounds" \
        --dir "$work/ours" --fresh ../corpus/image.bin image.bin -- \
          "$build/torva" image.bin /other 8000:0 "$name.bin" ';' \
        --dir "$work/peer" --stdout "$name.gz" -- gzip -6 -c "../corpus/$name.bin" ';' \
        --dir "$work/peer" --stdout "$name.pz" -- pigz -6 -p "$n" -c "../corpus/$name.bin")
    # The add must have written a sound member archive and placed it in the image.
    if ! (cd "$work/ours" && lhasa tq bios.rom >/dev/null 2>&1); then
      echo "compare-encode: $name: lhasa rejects the member archive" >&2
      status=1
    fi
    if cmp -s "$work/ours/image.bin" "$work/corpus/image.bin"; then
      echo "compare-encode: $name: the image was not changed" >&2
      status=1
    fi
    bench_row "$name" "$w_ours" "$c_ours" "$w_gzip" "$c_gzip" "$w_pigz" "$c_pigz" "$r_gzip" "$r_pigz"
    if [[ "${PEAK:-0}" == 1 ]]; then
      peak=$(cd "$work/ours" && cp ../corpus/image.bin image.bin &&
        /usr/bin/time -f %M taskset -c "$cpus" "$build/torva" image.bin /other 8000:0 "$name.bin" \
          2>&1 >/dev/null | tail -1 | sed 's/^\.*//')
      echo "       peak memory of the add: $peak KB"
    fi
    sums=($((sums[0] + w_ours)) $((sums[1] + c_ours)) $((sums[2] + w_gzip)) $((sums[3] + c_gzip))
          $((sums[4] + w_pigz)) $((sums[5] + c_pigz)))
  done
  bench_row all "${sums[@]}" "$(awk -v a="${sums[0]}" -v b="${sums[2]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${sums[0]}" -v b="${sums[4]}" 'BEGIN { print a / b }')"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
exit $status
