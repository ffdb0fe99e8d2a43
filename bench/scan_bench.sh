#!/bin/sh
# Times the broken-link scanner on built synthetic sites (bench/site_gen)
# against linkchecker on the same pages, with a few broken links planted so
# both have something to find. linkchecker cannot follow site-absolute links
# on file://, so it reads the built site from a python3 http.server on
# 127.0.0.1 (a free port, started and stopped here; external links are not
# checked). Its time includes the server's, which runs on the same cores:
# on the small site the scanner within 0.05x linkchecker's time with the same
# broken links found; on the large one no slower per page.
#
#   bench/scan_bench.sh [WEBLOOM]
#
# WEBLOOM is a webloom binary; without it the release build is made in
# build/site-bench. SMALL and LARGE set the branch counts (200 and 2000: 1,000
# and 10,000 pages in five languages), KEEP=1 keeps the temp folder.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
small=${SMALL:-200}
large=${LARGE:-2000}

if [ $# -ge 1 ]; then
  webloom=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  echo "== building the release webloom in build/site-bench"
  cmake -S "$repo" --preset release -B "$repo/build/site-bench" >/dev/null
  ninja -C "$repo/build/site-bench" -j2 webloom >/dev/null
  webloom=$repo/build/site-bench/src/cli/webloom
fi
[ -x "$webloom" ] || { echo "no webloom at $webloom" >&2; exit 2; }
command -v linkchecker >/dev/null || { echo "needs linkchecker (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wl-scan-bench.XXXXXX")
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM
# linkchecker run as root reads as nobody.
chmod 755 "$work"
cd "$work"

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.4f", a / b; else print "inf" }'; }
verdict() { awk -v v="$1" -v lim="$2" 'BEGIN { print (v <= lim) ? "ok" : "MISSED" }'; }

# make_site NAME BRANCHES: generated, built, three broken links planted.
make_site() {
  "$repo/bench/site_gen" "$1" "$2" >/dev/null
  "$webloom" build "$1" >"$1.build" 2>&1 || { tail -5 "$1.build" >&2; exit 1; }
  i=0
  for page in $(find "$1" -name '*_en.html' -not -path '*/templates/*' | LC_ALL=C sort | head -3); do
    i=$((i + 1))
    printf '<a href="planted_missing_%d.html">x</a>\n' "$i" >>"$page"
  done
}

# scan NAME: the scanner from the site's type map; leaves seconds and pages.
scan() {
  t0=$(now)
  "$webloom" scan "$1/index.html.var" >"$1.scan" 2>&1 || [ $? -eq 1 ] || { tail -3 "$1.scan" >&2; exit 1; }
  t1=$(now)
  scan_s=$(seconds "$t0" "$t1")
  scan_pages=$(sed -n 's/^Scanned Pages:\([0-9]*\),.*/\1/p' "$1.scan")
  # The pages' hrefs: the generated menus list more branches on a larger
  # site, so links per page grow with it.
  scan_links=$(find "$1" -name '*.html' -not -path '*/templates/*' -not -path '*/config/*' \
    -exec grep -o ' href' {} + | wc -l)
  grep '^Broken Link: ' "$1.scan" | sed 's/^Broken Link: \([^ ]*\) .*/\1/; s|.*/||' | LC_ALL=C sort -u >"$1.scan.broken"
}

echo "== scanner and linkchecker on the small site ($small branches, five languages)"
make_site small "$small"
scan small
small_s=$scan_s
small_pages=$scan_pages
small_links=$scan_links
# serve FOLDER: a static http server on a free port of 127.0.0.1; sets
# server (its pid) and port.
serve() {
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >"$1.http" 2>&1 &
  server=$!
  port=
  for _ in $(seq 50); do
    port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$1.http")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "the http server did not start: $(cat "$1.http")" >&2
  exit 1
}
unserve() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}

serve small
# linkchecker has no type maps: it starts from the pages the map names.
urls=$(sed -n 's/^URI: *\(.*\.html\)$/\1/p' small/index.html.var | sed "s|^|http://127.0.0.1:$port/|")
t0=$(now)
# shellcheck disable=SC2086
linkchecker --no-status --no-warnings --no-robots --threads=2 -o csv $urls >small.lc 2>&1 || true
t1=$(now)
unserve
lc_s=$(seconds "$t0" "$t1")
# linkchecker also follows src= (images); the scanner follows href= only,
# so the links compared are those some page names in an href.
grep -v '^#' small.lc | awk -F';' 'NR > 1 && $7 == "False" { print $1 }' | LC_ALL=C sort -u |
  while IFS= read -r u; do
    if grep -rqF "href=\"$u\"" small; then echo "$u"; fi
  done | sed 's|.*/||' | LC_ALL=C sort -u >small.lc.broken
r=$(ratio "$small_s" "$lc_s")
printf '  scanner      %8.3f s  %d pages\n' "$small_s" "$small_pages"
printf '  linkchecker  %8.3f s\n' "$lc_s"
printf '  ratio %s (target 0.05): %s\n' "$r" "$(verdict "$r" 0.05)"
if cmp -s small.scan.broken small.lc.broken; then
  echo "  same broken links: $(tr '\n' ' ' <small.scan.broken)"
else
  echo "  broken links DIFFER: scanner: $(tr '\n' ' ' <small.scan.broken) linkchecker: $(tr '\n' ' ' <small.lc.broken)"
fi

echo "== scanner on the large site ($large branches)"
make_site large "$large"
scan large
per_small=$(ratio "$small_s" "$small_pages")
per_large=$(ratio "$scan_s" "$scan_pages")
printf '  scanner      %8.3f s  %d pages\n' "$scan_s" "$scan_pages"
r=$(ratio "$per_large" "$per_small")
link_small=$(awk -v a="$small_s" -v b="$small_links" 'BEGIN { printf "%.9f", a / b }')
link_large=$(awk -v a="$scan_s" -v b="$scan_links" 'BEGIN { printf "%.9f", a / b }')
printf '  hrefs: %d small (%d a page), %d large (%d a page); per href ratio %s\n' \
  "$small_links" $((small_links / small_pages)) "$scan_links" $((scan_links / scan_pages)) \
  "$(ratio "$link_large" "$link_small")"
printf '  per page: %s s large, %s s small, ratio %s (target 1.0, noise aside): %s\n' \
  "$per_large" "$per_small" "$r" "$(verdict "$r" 1.1)"
