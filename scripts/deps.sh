#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing (locales-all
# lets the tests run in a locale whose decimal point is a comma).
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config googletest libgtest-dev
  libgmock-dev libbenchmark-dev libsqlite3-dev libtinyxml2-dev liblcms2-dev libspdlog-dev
  libfmt-dev libcurl4-openssl-dev nlohmann-json3-dev rapidjson-dev libsimdjson-dev libcpp-httplib-dev
  binutils locales-all gcc-multilib libcups2-dev libx11-dev cups cups-daemon cups-client
  cups-common xvfb libssl-dev pandoc weasyprint fonts-noto-cjk)
# The 32-bit process starter is C++; the image-editor scripts are checked with node.
packages+=(g++-multilib)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
# The interface tests: Debian's chromium driven by playwright-core, installed with npm.
packages+=(chromium)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The web-UI host opens the browser with xdg-open.
packages+=(xdg-utils)
# Other scripts name their own packages: `bash scripts/deps.sh PACKAGE...` installs just those.
if (($#)); then packages=("$@"); fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
