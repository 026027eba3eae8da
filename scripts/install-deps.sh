#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (as root, or
# through sudo). Packages already present are left alone.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config          # the build
  libgtest-dev libgmock-dev          # GoogleTest
  qt6-base-dev                       # the window (Qt 6 Widgets)
  libcli11-dev                       # command-line parsing
  fonts-liberation                   # Arial and Courier New metrics
  ffmpeg mjpegtools                  # real encoders and an independent reader for tests
  mpeg2dec                           # libmpeg2's decoder: a second reader for tests
  strace                             # kills and failures at each system call of in-place changes
  clang libclang-rt-14-dev           # libFuzzer for the fuzz targets
  dpkg-dev file                      # the Debian package (cpack -G DEB, dpkg-shlibdeps)
  desktop-file-utils appstream       # checks of the desktop entry and the AppStream metadata
  man-db lintian                     # the manual pages rendered and the packages checked
  xvfb python3-xlib                  # the installed window opened and closed as on a desktop
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
