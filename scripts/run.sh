#!/usr/bin/env bash
# Builds what is needed and runs Vel Mora on the default data root (or $VELMORA_ROOT) and the
# simulated devices: the browser opens on the interface when a desktop is present, otherwise
# the address to open is printed. Ctrl+C (or the page's Quit button) stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build VelMora
exec build/stage/VelMora "$@"
