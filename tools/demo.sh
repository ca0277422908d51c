#!/usr/bin/env bash
# Sets up, builds and starts Lunvexa against a local stand-in of the service,
# so that a resolution can be watched without the real service. With no
# display it starts a virtual one and walks through a resolution itself,
# telling each step and saving screenshots.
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
cmake --build --preset "$preset" --target lunvexa

if [[ $preset == windows ]]; then
  export LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  program=(wine build/windows/Lunvexa.exe)
else
  program=(build/linux/lunvexa)
fi

# Where the build wrote the window's control rectangles, for the walk-through.
export LUNVEXA_CONTROL_LAYOUT=$PWD/build/$preset/control_layout.txt

# The demo's cookies stay out of the user's own store.
state=$(mktemp -d)
export XDG_STATE_HOME=$state
standin=tools/standin/standin.py
screen_pid=
cleanup() {
  python3 "$standin" --stop "$state/standin"
  if [[ -n $screen_pid ]]; then
    kill "$screen_pid" 2>/dev/null && wait "$screen_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap cleanup EXIT
python3 "$standin" --background "$state/standin" --status=-0--1- \
  --message $'这是本地替身服务发来的公告。\n关闭它以后，把终端里的分享地址粘贴到“百度网盘地址”，\n按“解析地址”，再按“复制”。'
value() { sed -n "s/^$1=//p" "$state/standin"; }
host=$(value host)
# The stand-in serves plain http, which a bare host would not get.
export LUNVEXA_WEB_HOST=http://$host LUNVEXA_STORAGE_HOST=http://$host LUNVEXA_HOME_HOST=http://$host

echo
echo "Stand-in of the service on http://$host"
echo "Share address to paste into 百度网盘地址:"
echo
echo "    $(value share)"
echo
echo "Its real download address will be $(value real)"
message="链接: $(value share_locked) 提取码: $(value lock_code) 复制这段内容后打开手机App，操作更方便哦"
echo
echo "A whole share message with an extraction code, to paste the same way:"
echo
echo "    $message"
echo
echo "It resolves to $(value real_locked); the stand-in also shares three files"
echo "($(value share_three)) and a folder ($(value share_folder)), one address per line."
if [[ -n ${DISPLAY:-} ]]; then
  echo "Close the Lunvexa window (or press Escape in it) to end the demo."
  echo
  "${program[@]}"
  exit
fi

# No display: a virtual screen on a free display number, and the walk-through.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display" 2>"$state/xvfb.log" &
screen_pid=$!
for _ in $(seq 100); do
  [[ -s $state/display ]] && break
  kill -0 "$screen_pid" 2>/dev/null || { cat "$state/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $state/display ]] || { echo "The virtual screen did not start." >&2; exit 1; }
export DISPLAY=:$(cat "$state/display")
artifacts=build/$preset/artifacts
echo "No display: showing the demo on a virtual screen ($DISPLAY) and walking through it."
echo
status=0
python3 tools/demo_walkthrough.py --expect "$(value real)" --artifacts "$artifacts" \
  --message "$message" --expect-message "$(value real_locked)" \
  "$(value share)" -- "${program[@]}" || status=$?
echo
echo "Stopping the stand-in and the virtual screen."
exit "$status"
