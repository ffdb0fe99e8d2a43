#!/usr/bin/env bash
# Serves a copy of the demo site with `webloom serve` and looks at it with
# headless Chromium: the home page and /rooms/ come in the browser's
# language, with the reload script, and an edited style sheet changes the
# open page without a reload; given a file name, a screenshot of the English
# home page goes there too. Skipped (77) without Chromium.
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

# A folder without a type map: its index page in the browser's language.
dom=$(chrome --accept-lang=fr --dump-dom "${url}rooms/")
grep -q '<html lang="fr">' <<<"$dom" || fail "/rooms/ for a French browser is not French: $(head -c 300 <<<"$dom")"
dom=$(chrome --accept-lang=de --dump-dom "${url}no/such/page.html")
grep -q '<html lang="de">' <<<"$dom" || fail "the not-found page for a German browser is not German"

# An edited style sheet in an open page. The page tells how often it was
# loaded and what its sheet is; a script that never finishes (the event
# stream) holds its load, and so the dump, until the server stops.
cat >"$work/site/preview-check.html" <<'PAGE'
<!doctype html>
<html><head><link rel="stylesheet" href="/res/css/site.css"></head>
<body><p id="state"></p>
<script>
var loads = +(sessionStorage.getItem("loads") || 0) + 1;
sessionStorage.setItem("loads", loads);
setInterval(function () {
  var sheets = document.querySelectorAll('link[rel="stylesheet"]');
  document.getElementById("state").textContent = "loads=" + loads + " sheets=" + sheets.length +
      " href=" + sheets[sheets.length - 1].getAttribute("href") +
      " outline=" + getComputedStyle(document.body).outlineStyle;
}, 50);
</script>
<script async src="/__webloom/events?hold"></script>
</body></html>
PAGE
chrome --dump-dom "${url}preview-check.html" >"$work/check.dom" &
browser_pid=$!
# The page is open once its two event streams are (established connections to the port).
port_hex=$(printf '%04X' "$(grep -o ':[0-9]*/$' <<<"$url" | tr -d ':/')")
for _ in $(seq 100); do
  open=$(awk -v p=":$port_hex" '$2 ~ p"$" && $4 == "01"' /proc/net/tcp | wc -l)
  [ "$open" -ge 2 ] && break
  sleep 0.1
done
sleep 0.5
echo 'body { outline: 2px dotted red }' >>"$work/site/res/css/site.css"
for _ in $(seq 50); do
  grep -q 'Changed: .*/res/css/site.css' "$work/serve.out" && break
  sleep 0.1
done
sleep 0.5

kill -INT "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "webloom serve ended with $rc after Ctrl+C"
grep -q '^Stopped$' "$work/serve.out" || fail "webloom serve did not say it stopped"

wait "$browser_pid"
state=$(grep -o '<p id="state">[^<]*' "$work/check.dom")
grep -q 'loads=1 sheets=1 href=[^ ]*/res/css/site.css?webloom=[0-9]* outline=dotted' <<<"$state" ||
  fail "the edited style sheet was not swapped into the open page without a reload: ${state:-$(head -c 300 "$work/check.dom")}"

if [ "$failures" -ne 0 ]; then
  cat "$work/serve.out" >&2
  exit 1
fi
echo "demo site served: all checks passed"
