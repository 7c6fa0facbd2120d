#!/usr/bin/env bash
# Checks the page's code and its tests with the formatter and the linter installed by
# install.sh. Arguments: the source root, the folder the packages are installed in, and
# optionally --write to format and fix in place instead.
set -euo pipefail
cd "${1:?the source root}"
modules=$(cd "${2:?the installed packages}" && pwd)/node_modules
export NODE_PATH=$modules
files=(ui tests/ui eslint.config.cjs .prettierrc.json)
if [ "${3:-}" = --write ]; then
  "$modules/.bin/prettier" --write --log-level warn "${files[@]}"
  exec "$modules/.bin/eslint" --fix ui tests/ui eslint.config.cjs
fi
status=0
"$modules/.bin/prettier" --check "${files[@]}" || status=1
"$modules/.bin/eslint" --max-warnings 0 ui tests/ui eslint.config.cjs || status=1
exit $status
