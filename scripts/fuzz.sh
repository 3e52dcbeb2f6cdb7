#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang in build-fuzz/ and runs
# each for a fixed number of executions over a copy of its seed corpus, all
# at once. Any finding (crash, leak, sanitizer report, timeout) fails.
#   FUZZ_RUNS   executions per target (default: per-target figures below)
#   FUZZ_SEED   libFuzzer seed (default 1, so that a run can be repeated)
#   FUZZ_TIME   seconds per target instead of a count (longer local runs)
#   FUZZ_JOBS   parallel workers per target for FUZZ_TIME runs (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build-fuzz -DKV_FUZZ=ON -DKV_JAVA=OFF -DKV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz --target kv_fuzz -j "$jobs"

# Executions per target: a few seconds each on this machine's figures.
declare -A runs=([decode]=15000 [pem]=200000 [name]=60000 [time]=200000 [general_name]=80000
                 [criteria]=80000 [extension]=100000 [store]=60000 [ext_tree]=15000 [crl]=100000
                 [pfx]=20000 [pkcs7]=20000 [token]=15000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

pids=()
names=()
for src in tests/fuzz/*_fuzz.cc; do
  name=$(basename "$src" _fuzz.cc)
  bin=build-fuzz/fuzz/${name}_fuzz
  mkdir -p "$work/$name/corpus"
  cp tests/fuzz/corpus/"$name"/* "$work/$name/corpus/" 2>/dev/null || true
  if [ -n "${FUZZ_TIME:-}" ]; then
    budget=(-max_total_time="$FUZZ_TIME")
    [ "${FUZZ_JOBS:-1}" -gt 1 ] && budget+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
  else
    budget=(-runs="${FUZZ_RUNS:-${runs[$name]:-20000}}")
  fi
  (cd "$work/$name" &&
    "$root/$bin" "${budget[@]}" -seed="${FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -artifact_prefix="$work/$name/" -print_final_stats=1 corpus \
      >"$work/$name/log" 2>&1) &
  pids+=($!)
  names+=("$name")
done

fail=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    # Workers' logs when there are workers (the main log repeats them).
    logs=("$work/$name"/fuzz-*.log)
    [ -e "${logs[0]}" ] || logs=("$work/$name/log")
    execs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "${logs[@]}" | awk '{s += $2} END {print s}')
    echo "fuzz $name: ok, $execs executions"
  else
    echo "fuzz $name: FINDING"
    tail -n 60 "$work/$name"/*log*
    mkdir -p tests/fuzz/findings/"$name"
    cp "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* \
      "$work/$name"/oom-* tests/fuzz/findings/"$name"/ 2>/dev/null || true
    fail=1
  fi
done
[ $fail -eq 0 ] || echo "reproducers copied to tests/fuzz/findings/"
exit $fail
