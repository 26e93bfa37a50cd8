#!/bin/bash
# Installs what is missing, builds, and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/bin/korvex ]; then
  echo "the client program is not built yet; 'make test' runs the suite" >&2
  exit 1
fi
exec build/bin/korvex "$@"
