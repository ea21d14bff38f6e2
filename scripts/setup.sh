#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (run as root).
set -euo pipefail
pkgs=(build-essential cmake ninja-build python3 llvm-14-tools googletest libgtest-dev
      libbenchmark-dev gcc-multilib g++-multilib valgrind clang libclang-rt-14-dev python3-psutil)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
