#!/usr/bin/env bash
# Runs the interface tests: installs playwright-core from the lock file when it is missing,
# then node's test runner on the test files. Arguments: the stage folder (VelMora and the
# plug-ins) and the folder for the screenshots.
set -euo pipefail
cd "$(dirname "$0")"
export VLM_STAGE_DIR=${1:?the stage folder}
export VLM_UI_SHOTS=${2:?the screenshot folder}
mkdir -p "$VLM_UI_SHOTS" && rm -f "$VLM_UI_SHOTS"/*.png
[ -f node_modules/playwright-core/package.json ] || npm ci --no-audit --no-fund
exec node --test --test-concurrency=1 ./*.test.js
