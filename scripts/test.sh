#!/usr/bin/env bash
# Builds everything and runs every test (offscreen; no display needed), the
# PostgreSQL variants on a throw-away cluster (scripts/test-cluster.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup
werror=OFF
if [ "${CI:-}" = "true" ]; then
  werror=ON
fi
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh -DVARNICK_WERROR=$werror
source scripts/test-cluster.sh
start_test_cluster
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
