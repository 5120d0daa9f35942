#!/usr/bin/env bash
# Builds the receiver and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMVIA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DOMVIA_BUILD_TESTS=OFF -DOMVIA_BUILD_BENCH=OFF
exec "$build/bin/omvia_desktop"
