#!/usr/bin/env bash
# Sets the machine up, builds every preset and runs every test: Linux,
# Linux under the sanitizers, the Windows build under Wine, the threaded
# parts under ThreadSanitizer, a short run of each fuzz harness, and the
# release builds with the checks of what they ship.
# Usage: tools/test-all.sh [PRESET...]
#        (default: linux linux-asan windows linux-tsan fuzz release-linux release-windows)
set -uo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh || exit 1

presets=("$@")
((${#presets[@]})) || presets=(linux linux-asan windows linux-tsan fuzz release-linux release-windows)

export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export XDG_STATE_HOME=${XDG_STATE_HOME:-$(mktemp -d)}

cleanup() { [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null; wineserver -k 2>/dev/null; }
trap cleanup EXIT

# Wine's programs share one display, a virtual screen of the run's own, so
# that its windows meet no one else's; the Linux window tests make their own.
# Xvfb picks a free number itself: a fixed one meets the lock a killed run
# left behind.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
wine_display=:$(head -n1 "$display_file")
rm -f "$display_file"
if ! DISPLAY=$wine_display xdpyinfo >/dev/null 2>&1; then
  echo "The virtual screen for Wine did not start (Xvfb)." >&2
  exit 1
fi

if [[ " ${presets[*]} " == *" windows "* ]]; then
  # A prefix of the tests' own. Its cookie store starts empty: the tests
  # check exact request bytes, which cookies an earlier run left for the
  # loopback host would change.
  export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-lunvexa-tests}
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Microsoft/Windows/INetCookies
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Preparing the Wine prefix..."
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # Wine's server starts with the first program and would inherit that
  # test's output pipe, which CTest waits on: it starts here.
  wineserver -p
fi

# Counts a CTest JUnit report: "passed failed skipped" on the last line, each
# skipped test named before it. A test CTest skipped (skip code, skip
# expression, disabled) or a gtest program that skipped any of its cases
# counts as skipped, not passed, and so does a Python unittest program that
# skipped any; a test CTest could not run counts as failed.
tally() {
  python3 - "$1" <<'EOF'
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?, listed below:$", re.M)
UNITTEST_SKIPPED = re.compile(r"^OK \((?:[a-z_ ]+=\d+, )*skipped=(\d+)[,)]", re.M)
CTEST_SKIP_REASONS = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION")
passed = failed = skipped = 0
for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
    name, status = case.get("name"), case.get("status")
    reason = case.find("skipped")
    reason = "" if reason is None else reason.get("message", "")
    if status == "run":
        output = case.findtext("system-out") or ""
        skips = GTEST_SKIPPED.search(output) or UNITTEST_SKIPPED.search(output)
        if skips:
            skipped += 1
            print(f"skipped: {name} ({skips.group(1)} of its cases skipped)")
        else:
            passed += 1
    elif status == "disabled" or (status == "notrun" and reason.startswith(CTEST_SKIP_REASONS)):
        skipped += 1
        print(f"skipped: {name} ({reason or status})")
    else:
        failed += 1
print(passed, failed, skipped)
EOF
}

# Builds a preset: "build of P failed" when it does not build.
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" && return 0
  echo "build of $1 failed"
  return 1
}

# Runs a preset's tests and writes "passed failed skipped" to FILE.
run_tests() {
  local preset=$1 counts_file=$2 junit counts
  junit=$(mktemp --suffix=.xml)
  # The whole output of a passed test goes into the report: a gtest program
  # names its skipped cases at its end.
  # The fuzzers compute without a pause; they give way to tests that wait.
  local priority=0
  [[ $preset == fuzz ]] && priority=10
  nice -n "$priority" ctest --preset "$preset" --output-junit "$junit" \
    --test-output-size-passed 4194304 --test-output-truncation head 2>&1
  counts=$(tally "$junit")
  rm -f "$junit"
  if [[ ${counts##*$'\n'} =~ ^([0-9]+)\ ([0-9]+)\ ([0-9]+)$ ]]; then
    [[ $counts == *$'\n'* ]] && echo "${counts%$'\n'*}"
    echo "$preset: ${BASH_REMATCH[1]} passed, ${BASH_REMATCH[2]} failed, ${BASH_REMATCH[3]} skipped"
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]}" >"$counts_file"
  else
    echo "no test report from $preset"
    echo "0 1 0" >"$counts_file"
  fi
}

results=$(mktemp -d)
run_started=$SECONDS

# Every preset is built first, with the whole machine. Then the tests run in
# two lanes: the Windows tests, which wait on Wine far more than they
# compute, beside the other presets' tests one preset after another. The
# lanes share nothing: the Linux window tests make virtual screens of their
# own and never reach Wine's.
built=()
for preset in "${presets[@]}"; do
  echo "=== build $preset ==="
  started=$SECONDS
  if build "$preset"; then
    built+=("$preset")
  else
    echo "0 1 0" >"$results/$preset.counts"
  fi
  echo "$((SECONDS - started))" >"$results/$preset.build"
done

timed_tests() {
  local preset=$1 started=$SECONDS
  run_tests "$preset" "$results/$preset.counts"
  printf '%-16s build %4d s  tests %4d s\n' "$preset" "$(cat "$results/$preset.build")" \
    $((SECONDS - started)) >"$results/$preset.time"
}

# Wine's desktop process starts with the first program that makes a window
# and inherits that program's output pipes, which CTest waits on; it lives
# while any program keeps a window, so with tests side by side one test's
# pipe would stay open as long as others keep windows. A program of the
# tests' own holds the desktop from here to the end of the run (its input
# closes with this script).
hold_wine_desktop() {
  exec 4> >(DISPLAY=$wine_display exec wine build/windows/testing/desktop_holder.exe >/dev/null 2>&1)
  local pid
  for _ in $(seq 300); do
    for pid in $(pgrep -f 'explorer.exe /desktop'); do
      grep -qz "^WINEPREFIX=$WINEPREFIX\$" "/proc/$pid/environ" 2>/dev/null && return 0
    done
    sleep 0.1
  done
  echo "Wine's desktop did not start: window tests may wait on it."
}

background=""
if [[ " ${built[*]} " == *" windows "* ]]; then
  hold_wine_desktop
  (export DISPLAY=$wine_display; timed_tests windows >"$results/windows.log" 2>&1) &
  background=$!
fi
for preset in "${built[@]}"; do
  [[ $preset == windows ]] && continue
  echo "=== $preset ==="
  (unset DISPLAY; timed_tests "$preset")
done
if [[ -n $background ]]; then
  wait "$background"
  echo "=== windows ==="
  cat "$results/windows.log"
fi

passed=0 failed=0 skipped=0
for preset in "${presets[@]}"; do
  [[ -f $results/$preset.time ]] && cat "$results/$preset.time"
  [[ -f $results/$preset.time ]] || echo "$preset: build failed after $(cat "$results/$preset.build") s"
  read -r p f k <"$results/$preset.counts"
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + k))
done
echo "whole run: $((SECONDS - run_started)) s"
rm -rf "$results"

echo "$passed passed, $failed failed, $skipped skipped"
((failed == 0))
