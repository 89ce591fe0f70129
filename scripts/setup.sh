#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libglu1-mesa-dev libjpeg62-turbo-dev
  libassimp-dev libpng-dev libimgui-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The fuzz targets only: clang's libFuzzer and sanitizer runtimes.
  clang libclang-rt-dev
  xvfb xauth xdotool x11-utils python3
  # SDL draws its message boxes with core X fonts; without them no box shows.
  xfonts-base
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
