#!/usr/bin/env bash
# Builds what is needed and runs the product on the default data root (or $VELMORA_ROOT).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build vlm2-call
build/stage/vlm2-call Version
build/stage/vlm2-call Config
