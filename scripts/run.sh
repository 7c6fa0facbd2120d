#!/usr/bin/env bash
# Builds what is needed and runs Vel Mora on the default data root (or $VELMORA_ROOT) and the
# simulated devices: the browser opens on the interface when a desktop is present, otherwise
# the address to open is printed. Ctrl+C (or the page's Quit button) stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# What an install copies, too, so an install after a run finds every program.
ninja -C build vlm_installable
exec build/stage/VelMora "$@"
