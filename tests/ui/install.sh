#!/usr/bin/env bash
# Installs the interface tests' packages (the browser driver, the accessibility checker, the
# formatter and the linter) from the lock file into a folder of the build, never into the
# checkout. Installs again only when the lock file changed. Argument: the folder to install in.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
into=${1:?the folder to install the packages in}
mkdir -p "$into"
if cmp -s "$here/package-lock.json" "$into/package-lock.json" &&
  [ -f "$into/node_modules/.package-lock.json" ]; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$into/"
npm ci --prefix "$into" --no-audit --no-fund
