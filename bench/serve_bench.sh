#!/usr/bin/env bash
# Times edit -> reload under `webloom serve` on a copy of the demo site: EDITS
# (20) saves of one page text, each timed from the save to the reload event
# on the page's event stream (the rebuild included). Prints each time, then
# p50 and p95, and fails when p50 is over LIMIT_MS (150). Loopback only.
#
#   bench/serve_bench.sh [WEBLOOM]
#
# WEBLOOM is a webloom binary; without it the release build is made in
# build/serve-bench. KEEP=1 keeps the temp folder.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
edits=${EDITS:-20}
limit=${LIMIT_MS:-150}

if [ $# -ge 1 ]; then
  webloom=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  echo "== building the release webloom in build/serve-bench"
  cmake -S "$repo" --preset release -B "$repo/build/serve-bench" >/dev/null
  ninja -C "$repo/build/serve-bench" -j2 webloom >/dev/null
  webloom=$repo/build/serve-bench/src/cli/webloom
fi
[ -x "$webloom" ] || { echo "no webloom at $webloom" >&2; exit 2; }
command -v curl >/dev/null || { echo "needs curl" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wl-serve-bench.XXXXXX")
serve_pid= stream_pid=
cleanup() {
  [ -n "$stream_pid" ] && kill "$stream_pid" 2>/dev/null
  [ -n "$serve_pid" ] && kill -INT "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM
cp -r "$repo/examples/demo-site" "$work/site"

"$webloom" serve "$work/site" --port 0 --no-open >"$work/serve.out" 2>&1 &
serve_pid=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.out" | head -1) && [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "webloom serve printed no address:" >&2; cat "$work/serve.out" >&2; exit 1; }

# Each reload event, stamped as it arrives (ns).
curl -sN "${url}__webloom/events" | while IFS= read -r line; do
  case $line in "event: reload") echo "$(date +%s%N)" >>"$work/reloads" ;; esac
done &
stream_pid=$!
sleep 0.5

text=$work/site/templates/frames/texts/en/dining_en.txt
: >"$work/reloads"
: >"$work/times"
for i in $(seq "$edits"); do
  before=$(wc -l <"$work/reloads")
  start=$(date +%s%N)
  printf 'Edit %d of the dining text.\r\n' "$i" >"$text"
  for _ in $(seq 500); do
    [ "$(wc -l <"$work/reloads")" -gt "$before" ] && break
    sleep 0.005
  done
  [ "$(wc -l <"$work/reloads")" -gt "$before" ] || { echo "no reload after edit $i" >&2; exit 1; }
  end=$(sed -n "$((before + 1))p" "$work/reloads")
  echo $(((end - start) / 1000000)) >>"$work/times"
  # Quiet between edits, so that each is a build of its own.
  sleep 0.3
done

echo "edit -> reload (ms): $(tr '\n' ' ' <"$work/times")"
sort -n "$work/times" >"$work/sorted"
p50=$(sed -n "$(((edits + 1) / 2))p" "$work/sorted")
p95=$(sed -n "$(((edits * 95 + 99) / 100))p" "$work/sorted")
echo "p50 ${p50} ms, p95 ${p95} ms (limit for p50: ${limit} ms)"
[ "$p50" -le "$limit" ] || { echo "FAIL: p50 ${p50} ms is over ${limit} ms" >&2; exit 1; }
