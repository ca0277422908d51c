#!/usr/bin/env bash
# Sets the machine up, builds every preset and runs every test: Linux,
# Linux under the sanitizers, and the Windows build under Wine.
# Usage: tools/test-all.sh [PRESET...]   (default: linux linux-asan windows)
set -uo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh || exit 1

presets=("$@")
((${#presets[@]})) || presets=(linux linux-asan windows)

export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export XDG_STATE_HOME=${XDG_STATE_HOME:-$(mktemp -d)}

cleanup() { [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null; wineserver -k 2>/dev/null; }
trap cleanup EXIT

# The window tests need a display; without one, a virtual screen stands in.
if [[ -z ${DISPLAY:-} ]]; then
  export DISPLAY=:77
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

if [[ " ${presets[*]} " == *" windows "* ]]; then
  if [[ ! -f ${WINEPREFIX:-$HOME/.wine}/system.reg ]]; then
    echo "Preparing the Wine prefix..."
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # Wine's server and desktop process start with the first program and would
  # otherwise inherit that test's output pipe, which CTest waits on. Started
  # here, they serve every test and end with the run.
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 </dev/null
fi

passed=0 failed=0
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
    echo "build of $preset failed"
    failed=$((failed + 1))
    continue
  fi
  log=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$log"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  elif ! grep -q 'No tests were found' "$log"; then
    failed=$((failed + 1))
  fi
  rm -f "$log"
done

echo "$passed passed, $failed failed"
((failed == 0))
