#!/usr/bin/env bash
# The phone simulator's Node packages (playwright-core), installed from the
# committed lock file. Idempotent: skipped when they match the lock already.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sim="$root/tools/phone_sim"
if ! command -v npm >/dev/null; then
  # Debian's nodejs comes without npm; nodejs builds that bundle it conflict with this package.
  export DEBIAN_FRONTEND=noninteractive
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends npm
fi
if [[ ! -f "$sim/node_modules/.package-lock.json" || "$sim/package-lock.json" -nt "$sim/node_modules/.package-lock.json" ]]; then
  (cd "$sim" && npm ci --no-audit --no-fund --loglevel=error)
fi
