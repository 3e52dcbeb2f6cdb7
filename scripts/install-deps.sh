#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (only the missing ones).
set -euo pipefail
pkgs=(cmake g++ make libssl-dev openssl libp11-kit-dev openjdk-17-jdk-headless junit5
      libgtest-dev softhsm2 opensc python3 clang libclang-rt-14-dev llvm
      libbcpkix-java)  # Bouncy Castle: only the benchmarks' reference side
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
