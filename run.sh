#!/usr/bin/env bash
# Builds and starts the game. Without a display it runs headless autoplay. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target varnhold
exec build/release/app/varnhold/varnhold "$@"
