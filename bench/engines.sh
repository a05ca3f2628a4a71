#!/usr/bin/env bash
# The history figures of both engines in one run: the 5,000,000 calls of the
# seeded history (varnick_bench_records seeds them on its first run) read from
# the encrypted file, then the same calls copied by `varnick-admin copy` into a
# throw-away PostgreSQL 15 site database on this machine, which is set to run
# as a site runs it (fsync, full page writes and synchronous commits on) before
# it is measured.
#
#   bench/engines.sh            both engines
#   BUILD_DIR=… VARNICK_BENCH_RECORDS=… bench/engines.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
file=${VARNICK_BENCH_RECORDS:-${TMPDIR:-/tmp}/varnick-bench-records}
site=$file-site

records() {
  VARNICK_BENCH_RECORDS=$1 "$build/bin/varnick_bench_records" \
    --benchmark_filter='BM_NextPage/(1|100)/|BM_LastPage|BM_DateCount|BM_CloseCallWritten'
}
history() {
  VARNICK_BENCH_RECORDS=$1 QT_QPA_PLATFORM=offscreen "$build/bin/varnick_bench_history" \
    --benchmark_filter='BM_Query|BM_StatisticOfAMonth|BM_ExportHistory'
}

echo "== The encrypted file: $file"
records "$file"
history "$file"

cluster=$(scripts/pg-cluster start | sed -n 's/^source \(.*\)\/env$/\1/p')
[ -n "$cluster" ] || { echo "engines.sh: the PostgreSQL cluster did not start" >&2; exit 1; }
trap 'scripts/pg-cluster stop "$cluster"' EXIT
# shellcheck disable=SC1091
source "$cluster/env"
psql "$VARNICK_TEST_PG" -qX -c "ALTER SYSTEM SET fsync=on" -c "ALTER SYSTEM SET full_page_writes=on" \
  -c "ALTER SYSTEM SET synchronous_commit=on" -c "SELECT pg_reload_conf()" >/dev/null

rm -rf "$site"
mkdir -m 0700 "$site"
start=$SECONDS
"$build/bin/varnick-admin" copy "$file" "$VARNICK_TEST_PG"
echo "== copied in $((SECONDS - start)) s"
psql "$VARNICK_TEST_PG" -qX -c "VACUUM ANALYZE" >/dev/null
(umask 077 && printf '[Database]\nEngine=postgresql\nConnection="%s"\n' "$VARNICK_TEST_PG" >"$site/Varnick.ini")

echo "== The site database: $VARNICK_TEST_PG"
records "$site"
history "$site"
