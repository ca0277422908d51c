#!/usr/bin/env bash
# Sets up, builds and starts Lunvexa against a local stand-in of the service,
# so that a resolution can be watched without the real service.
# Usage: tools/demo.sh [--windows]   (--windows: the Windows build under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=linux
case ${1:-} in
  --windows) preset=windows ;;
  "") ;;
  *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

bash tools/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"

if [[ -z ${DISPLAY:-} ]]; then
  echo "No display: Lunvexa is a desktop program and needs one (DISPLAY is not set)." >&2
  echo "Run this from a desktop session, or start a virtual one, e.g. 'Xvfb :1 &' and DISPLAY=:1." >&2
  exit 1
fi

# The demo's cookies stay out of the user's own store.
state=$(mktemp -d)
export XDG_STATE_HOME=$state
standin=tools/standin/standin.py
trap 'python3 "$standin" --stop "$state/standin"; rm -rf "$state"' EXIT
python3 "$standin" --background "$state/standin" --status=-0--1- \
  --message $'这是本地替身服务发来的公告。\n关闭它以后，把终端里的分享地址粘贴到“百度网盘地址”，\n按“解析地址”，再按“复制”。'
value() { sed -n "s/^$1=//p" "$state/standin"; }
host=$(value host)
export LUNVEXA_WEB_HOST=$host LUNVEXA_STORAGE_HOST=$host LUNVEXA_HOME_HOST=$host

echo
echo "Stand-in of the service on http://$host"
echo "Share address to paste into 百度网盘地址:"
echo
echo "    $(value share)"
echo
echo "Its real download address will be $(value real)"
echo "Close the Lunvexa window (or press Escape in it) to end the demo."
echo

if [[ $preset == windows ]]; then
  export LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  wine build/windows/Lunvexa.exe
else
  build/linux/lunvexa
fi
