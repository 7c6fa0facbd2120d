#!/usr/bin/env bash
# Runs the interface tests: node's test runner on the test files, with the packages install.sh
# put into the build folder. Arguments: the stage folder (VelMora and the plug-ins), the
# folder for the screenshots and the folder the packages are installed in.
set -euo pipefail
cd "$(dirname "$0")"
export VLM_STAGE_DIR=${1:?the stage folder}
export VLM_UI_SHOTS=${2:?the screenshot folder}
NODE_PATH=$(cd "${3:?the installed packages}" && pwd)/node_modules
export NODE_PATH
mkdir -p "$VLM_UI_SHOTS" && rm -f "$VLM_UI_SHOTS"/*.png
exec node --test --test-concurrency=1 ./*.test.js
