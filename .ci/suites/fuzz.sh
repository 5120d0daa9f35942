#!/usr/bin/env bash
# The fuzzers, 30 seconds each (a short run: the long ones are scripts/fuzz.sh).
# A broken promise fails the run and names the input that broke it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
OMVIA_FUZZ_BUILD_DIR=${OMVIA_FUZZ_BUILD_DIR:-$root/build-fuzz} "$root/scripts/fuzz.sh" 30
