# Shared by the side-by-side scripts (sourced): the build they time, the processor counts they
# run on and the rows of their tables.

# Sets `build` to the absolute path of BUILD_DIR ($1, default build-bench), configuring and
# building it with the benchmarks when its programs are missing.
bench_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="${1:-$root/build-bench}"
  if [[ ! -x "$build/torva" || ! -x "$build/bench/make_corpus" || ! -x "$build/bench/paired_timer" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVA_BENCH=ON -DTORVA_TESTS=OFF >/dev/null
    cmake --build "$build" -j4 --target torva make_corpus paired_timer >/dev/null
  fi
  build="$(cd "$build" && pwd)"
}

# Fails with a message naming the script ($1) unless every program after it is installed.
bench_require() {
  local script="$1" program
  shift
  for program in "$@"; do
    if ! command -v "$program" >/dev/null; then
      echo "$script: $program is not installed" >&2
      exit 1
    fi
  done
}

# The processor counts to run on: CORES when set, else 1, 2, 4 and all of them.
bench_cores() {
  local processors
  processors=$(nproc)
  echo "${CORES:-$(printf '%s\n' 1 2 4 "$processors" | awk -v n="$processors" '$1 <= n' | sort -nu)}"
}

# The head of a table on n processors ($1): the load average and the column names (the rest).
bench_table_head() {
  local n="$1"
  shift
  echo
  echo "== $n processor(s) (taskset -c 0-$((n - 1)))  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-6s %15s %15s %15s %7s %7s\n' corpus "$@"
}

# One row: NAME, then wall and processor time in microseconds of three sides, then the two
# ratios (each median of the rounds, or of the sums for "all").
bench_row() {
  awk -v n="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" -v e="$6" -v f="$7" -v g="$8" -v h="$9" \
    'BEGIN { printf "%-6s %7.1f/%7.1f %7.1f/%7.1f %7.1f/%7.1f %7.2f %7.2f\n", n, a / 1000, b / 1000,
                    c / 1000, d / 1000, e / 1000, f / 1000, g, h }'
}
