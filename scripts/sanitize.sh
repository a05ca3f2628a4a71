#!/usr/bin/env bash
# The tests of the store, the device link and the calls library built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), then the
# frame fuzzer (clang, build-fuzz/) for FUZZ_SECONDS (default 60) over its
# corpus. Any sanitizer finding, failed test or fuzzer crash fails the run.
# CI runs it after scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup

# Every test program of these folders, whatever its name (tests/CMakeLists.txt
# gives each folder a target tests-<folder> and a label).
folders=(store device calls)

# Stop at the first finding with a failing exit status; leaks count too.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Warnings are the plain build's concern (scripts/test.sh builds with -Werror
# in CI): the sanitizers' instrumentation makes GCC's flow warnings
# (-Warray-bounds and the like) report paths that cannot happen.
asan_dir=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR=$asan_dir BUILD_TARGETS="${folders[*]/#/tests-}" scripts/build.sh \
  -DVARNICK_SANITIZE=ON -DVARNICK_BENCHMARKS=OFF
labels=$(
  IFS='|'
  echo "^(${folders[*]})\$"
)
# Their PostgreSQL variants (names ending _pg) carry the folder's label too.
source scripts/test-cluster.sh
start_test_cluster
ctest --test-dir "$asan_dir" -L "$labels" --no-tests=error --output-on-failure --parallel "$(nproc)"

fuzz_dir=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ BUILD_DIR=$fuzz_dir BUILD_TARGETS=varnick_fuzz_frames scripts/build.sh \
  -DVARNICK_FUZZ=ON -DVARNICK_SANITIZE=ON -DVARNICK_TESTS=OFF -DVARNICK_BENCHMARKS=OFF
# New inputs go to the build folder's corpus; fuzz/corpus is only read. The
# fuzzer's progress goes to fuzz.log; a crash leaves its input in the build
# folder, shows the end of the log and fails the run.
mkdir -p "$fuzz_dir/corpus"
if ! "$fuzz_dir/bin/varnick_fuzz_frames" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$fuzz_dir/" "$fuzz_dir/corpus" fuzz/corpus >"$fuzz_dir/fuzz.log" 2>&1; then
  tail -n 60 "$fuzz_dir/fuzz.log"
  echo "The frame fuzzer failed: $fuzz_dir/fuzz.log" >&2
  exit 1
fi
grep -E '^(Done|stat::)' "$fuzz_dir/fuzz.log"
