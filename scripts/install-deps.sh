#!/bin/sh
# Installs every Debian package the build, the tests and the programs need. Safe to run twice:
# when everything is present it changes nothing and asks no package server.
set -eu

# wget, nc and Python's requests are among the HTTP clients the web tests try the status page
# with, beside curl and Chromium.
PACKAGES="
  cmake ninja-build g++ pkg-config clang-format
  qt6-base-dev libsqlite3-dev libcurl4-openssl-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 iputils-arping rsync cifs-utils procps curl
  xvfb xauth xdotool
  chromium
  wget netcat-openbsd python3 python3-requests
"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
