#!/usr/bin/env bash
# Installs everything the builds, the tests and the demo need on a Debian machine.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 ccache
  g++-mingw-w64-x86-64 mingw-w64-tools
  wine wine64
  xvfb xauth xdotool xclip x11-utils imagemagick
  locales fonts-wqy-zenhei
  libfltk1.3-dev libcurl4-openssl-dev libssl-dev libpsl-dev libopencc-dev libsecret-1-dev
  gnome-keyring libsecret-tools dbus-daemon python3-dbus
  googletest libbenchmark-dev
  nginx aria2 curl procps openssl
  clang libclang-rt-14-dev llvm
  dpkg-dev file desktop-file-utils appstream lintian help2man
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Chinese for the Windows build's code page 936 under Wine; English for 1252,
# under which the hostile suite runs the file-name cases again.
generate=0
for locale in zh_CN en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$locale.utf8\$"; then
    sed -i "s/^# *$locale.UTF-8 UTF-8/$locale.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$locale.UTF-8 UTF-8" /etc/locale.gen || echo "$locale.UTF-8 UTF-8" >>/etc/locale.gen
    generate=1
  fi
done
if ((generate)); then
  locale-gen >/dev/null
fi
