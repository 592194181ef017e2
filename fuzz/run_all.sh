#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs them all at once, each for a bounded
# time from a fresh copy of its seed corpus. Exits non-zero when any target crashes, leaks, runs
# out of memory or time, or does not run at all; the input that did it is kept in
# build-fuzz/fuzz-run/<target>/artifacts/.
# Usage: fuzz/run_all.sh [SECONDS]        (default 60 per target)
# Compilers: VESTRAL_FUZZ_CC / VESTRAL_FUZZ_CXX (default clang-16 / clang++-16).
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VESTRAL_FUZZ_BUILD:-$root/build-fuzz}
cc=${VESTRAL_FUZZ_CC:-clang-16}
cxx=${VESTRAL_FUZZ_CXX:-clang++-16}
targets=(web_address_fuzz asset_lookup_fuzz bridge_request_fuzz channel_message_fuzz)

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc"
           -DCMAKE_CXX_COMPILER="$cxx" -DVESTRAL_FUZZ=ON -DVESTRAL_TESTS=OFF)
if ! grep -Eq 'add_subdirectory\(fuzz\)' "$root/CMakeLists.txt"; then
  # A top level that does not add fuzz/: read the targets once the rest of the tree is read.
  hook="$build/add_fuzz.cmake"
  mkdir -p "$build"
  printf 'cmake_language(DEFER DIRECTORY "%s" CALL include "%s/fuzz/fuzz_targets.cmake")\n' "$root" "$root" >"$hook"
  configure+=(-DCMAKE_PROJECT_vestral_INCLUDE="$hook")
fi
cmake "${configure[@]}" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target fuzz_targets -j "$(nproc 2>/dev/null || echo 2)"

# What the targets print for requests they refuse goes nowhere; sanitizer and libFuzzer reports
# still reach the log.
declare -A extra=([bridge_request_fuzz]=-close_fd_mask=2 [channel_message_fuzz]=-close_fd_mask=2)

pids=()
for t in "${targets[@]}"; do
  work="$build/fuzz-run/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$root/fuzz/corpus/$t/"* "$work/corpus/"
  # -max_len keeps inputs where the URL parser's IDNA step stays fast: a megabyte-long non-ASCII
  # host takes ICU quadratic time, which is not what these runs look for.
  (cd "$work" && exec "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" ${extra[$t]:-} corpus >"$work/log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  work="$build/fuzz-run/$t"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
    echo "fuzz $t: ok, ${runs:-?} runs in ${seconds} s"
  else
    failed=1
    echo "fuzz $t: FAILED (log: $work/log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$work/log" | head -n 20 || true
    ls "$work/artifacts"
  fi
done
exit "$failed"
