#!/usr/bin/env bash
# The four exchanges of one resolution made by curl, many times; prints the
# median, 10th and 90th percentile in milliseconds and the run count, in the
# form resolve_bench prints. Usage: curl_exchanges.sh WEB_HOST STORAGE_HOST SHARE REAL [RUNS]
set -euo pipefail
web=$1 storage=$2 share=$3 real=$4 runs=${5:-200}
jar=$(mktemp)
trap 'rm -f "$jar"' EXIT

field() { grep -o "$1[^$2]*" <<<"$page" | head -n 1 | cut -c$((${#1} + 1))-; }

resolve_once() {
  page=$(curl -s -c "$jar" -b "$jar" "$share")
  local app_id timestamp sign shareid fs_id uk reply dlink cookie
  app_id=$(field 'app_id":"' '"') timestamp=$(field 'timestamp":' ',')
  sign=$(field 'sign":"' '"') shareid=$(field 'shareid":' ',')
  fs_id=$(field '"fs_id":' ',') uk=$(field 'uk":' ',')
  reply=$(curl -s -c "$jar" -b "$jar" \
    --data-binary "encrypt=0&product=share&uk=$uk&primaryid=$shareid&fid_list=%5B$fs_id%5D" \
    "http://$web/api/sharedownload?sign=$sign&timestamp=$timestamp&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=$app_id")
  dlink=$(grep -o 'dlink":"[^"]*' <<<"$reply" | cut -c9- | tr -d '\\')
  cookie=$(curl -s -D - -o /dev/null -c "$jar" -b "$jar" \
    "http://$storage/rest/2.0/pcs/file?method=plantcookie&type=ett" |
    sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1;/p' | tr -d '\r\n')
  curl -s -o /dev/null -w '%{redirect_url}' -H "Cookie: $cookie" -H "Referer: $dlink" "$dlink"
}

[[ $(resolve_once) == "$real" ]] || { echo "curl resolution did not give the real address" >&2; exit 1; }
times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  resolve_once >/dev/null
  times+=($((($(date +%s%N) - start) / 1000)))
done
mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
n=${#sorted[@]}
ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }
echo "$(ms "${sorted[n / 2]}") $(ms "${sorted[n / 10]}") $(ms "${sorted[n * 9 / 10]}") $n"
