#!/usr/bin/env bash
# Serves a copy of the demo site with `webloom serve` and looks at it with
# headless Chromium: the home page comes in the browser's language, with
# the reload script; given a file name, a screenshot of the English home
# page goes there too. Skipped (77) without Chromium.
# Usage: demo_serve_test.sh WEBLOOM DEMO_SITE_FOLDER [SCREENSHOT.png]
set -uo pipefail

webloom=$1
source_site=$2
browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
if [ -z "$browser" ]; then
  echo "SKIP: no Chromium"
  exit 77
fi
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$source_site" "$work/site"
shot=${3:-}

"$webloom" serve "$work/site" --port 0 --no-open >"$work/serve.out" 2>&1 &
pid=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.out" | head -1)
  [ -n "$url" ] && break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "FAIL: webloom serve printed no address:" >&2
  cat "$work/serve.out" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Chromium as root needs --no-sandbox; its profile stays in the temp folder.
chrome() {
  timeout 30 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/profile" "$@" 2>/dev/null
}

dom=$(chrome --accept-lang=es --dump-dom "$url")
grep -q '<html lang="es">' <<<"$dom" || fail "the home page for a Spanish browser is not Spanish: $(head -c 300 <<<"$dom")"
grep -q 'Senderismo' <<<"$dom" || fail "the Spanish home page lacks its menu"
grep -q '/__webloom/events' <<<"$dom" || fail "the page has no reload script"
if [ -n "$shot" ]; then
  chrome --accept-lang=en --hide-scrollbars --window-size=1280,900 --screenshot="$shot" "$url" >/dev/null
  [ -s "$shot" ] && [ "$(stat -c %s "$shot")" -gt 10000 ] || fail "no screenshot in $shot"
fi
# The files on disk never get the script.
grep -q '__webloom' "$work/site/index_es.html" && fail "index_es.html on disk holds the reload script"

kill -INT "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "webloom serve ended with $rc after Ctrl+C"
grep -q '^Stopped$' "$work/serve.out" || fail "webloom serve did not say it stopped"

if [ "$failures" -ne 0 ]; then
  cat "$work/serve.out" >&2
  exit 1
fi
echo "demo site served: all checks passed"
