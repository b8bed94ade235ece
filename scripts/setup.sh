#!/usr/bin/env bash
# Installs everything the build, the tests and the simulated appliance need,
# from Debian's registry. Safe to run again: only missing packages are fetched.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libicu-dev libjson-c-dev libsodium-dev zlib1g-dev python3
  clang libclang-rt-14-dev
  util-linux mount e2fsprogs dosfstools xz-utils tar rsync coreutils grep sed
  mtd-utils
  libxml2-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
