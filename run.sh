#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine's mapping benchmark
# (a whole mapping run over the link table, without the network).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec build/bench/bench_link_table "$@"
