#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  libssl-dev openssl duktape-dev zlib1g-dev libminizip-dev libp11-kit-dev libpcsclite-dev
  pcscd vsmartcard-vpcd pcsc-tools
  softhsm2 opensc
  poppler-utils qpdf python3 libxml2-utils libxml2-dev xmlsec1 python3-lxml uuid-dev
  strace zip unzip gdb
  apache2-utils curl netcat-openbsd python3-pyscard
  python3-aiosmtpd dovecot-pop3d swaks
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
