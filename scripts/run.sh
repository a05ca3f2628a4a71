#!/usr/bin/env bash
# Builds Varnick and starts it. The build tree's bin/ folder is the
# installation: a database is made there on the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup
scripts/build.sh
bin=build/bin
if [ ! -f "$bin/Varnick.db" ]; then
  "$bin/varnick-admin" init "$bin"
fi
exec "$bin/varnick" "$@"
