# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/sanitize.sh before ctest: starts a
# throw-away PostgreSQL cluster (scripts/pg-cluster) in a new folder under
# /tmp and exports its VARNICK_TEST_PG variables, so that the tests ending
# _pg run on it; it is stopped and removed when the script ends, however it
# ends. When it cannot start, the script goes on: the other tests still run,
# and those ending _pg fail with their own message.
start_test_cluster() {
  test_cluster_dir=$(mktemp -d /tmp/varnick-pg.XXXXXX)
  trap 'scripts/pg-cluster stop "$test_cluster_dir" || true' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  if scripts/pg-cluster start "$test_cluster_dir"; then
    # shellcheck source=/dev/null
    source "$test_cluster_dir/env"
  else
    echo "No PostgreSQL test cluster (the cause is above): the tests ending _pg will fail." >&2
  fi
}
