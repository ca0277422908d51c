#!/usr/bin/env bash
# Time per resolution against the local stand-in: Lunvexa's resolver in
# process beside the same four exchanges made by curl. Figures only.
# Usage: bench/resolve/run.sh [BUILD_DIR] [RUNS]   (default build/linux, 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/linux}
runs=${2:-200}
bench=$build/bench/resolve/resolve_bench
[[ -x $bench ]] || { echo "build resolve_bench first: cmake --build $build --target resolve_bench" >&2; exit 1; }

state=$(mktemp -d)
export XDG_STATE_HOME=$state
trap 'python3 "$root/tools/standin/standin.py" --stop "$state/standin"; rm -rf "$state"' EXIT
python3 "$root/tools/standin/standin.py" --background "$state/standin" --lifetime 900
value() { sed -n "s/^$1=//p" "$state/standin"; }
host=$(value host) share=$(value share) real=$(value real)
export LUNVEXA_WEB_HOST=http://$host LUNVEXA_STORAGE_HOST=http://$host LUNVEXA_HOME_HOST=http://$host

read -r ours_median ours_p10 ours_p90 ours_n < <("$bench" "$share" "$real" "$runs")
read -r curl_median curl_p10 curl_p90 curl_n < <(bash "$root/bench/resolve/curl_exchanges.sh" \
  "$host" "$host" "$share" "$real" "$runs")

echo "Time per resolution against the local stand-in (four exchanges), milliseconds"
printf '%-34s %8s %8s %8s %6s\n' "" median p10 p90 runs
printf '%-34s %8s %8s %8s %6s\n' "lunvexa resolver, in process" "$ours_median" "$ours_p10" "$ours_p90" "$ours_n"
printf '%-34s %8s %8s %8s %6s\n' "curl, four processes from bash" "$curl_median" "$curl_p10" "$curl_p90" "$curl_n"
