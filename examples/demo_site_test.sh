#!/usr/bin/env bash
# Builds a copy of the demo site with the given webloom and checks the
# result: every page in all five languages, the navigation bits, the
# translations, and that every local link and image points at a file.
# Usage: demo_site_test.sh WEBLOOM DEMO_SITE_FOLDER
set -uo pipefail

webloom=$1
source_site=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
site=$work/site
cp -r "$source_site" "$site"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# has FILE TEXT: the file holds the text, taken literally.
has() {
  grep -qF -- "$2" "$1" 2>/dev/null || fail "$1 lacks: $2"
}
lacks() {
  if grep -qF -- "$2" "$1" 2>/dev/null; then fail "$1 holds: $2"; fi
}

# Run as the README does: from the folder above the site, naming it relatively.
cd "$work" || exit 1
"$webloom" build site >"$work/build.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then
  cat "$work/build.out" >&2
  echo "FAIL: webloom build exited with $rc" >&2
  exit 1
fi

langs=(en es fr de it)
# The dictionaries are complete: every key of the English one is in the others.
dict=$site/config/Webloom
cut -d= -f1 "$dict/Webloom_en.txt" | sort >"$work/keys_en"
for l in "${langs[@]}"; do
  cut -d= -f1 "$dict/Webloom_$l.txt" | sort >"$work/keys_$l"
  missing=$(comm -23 "$work/keys_en" "$work/keys_$l" | tr '\n' ' ')
  [ -z "$missing" ] || fail "Webloom_$l.txt misses: $missing"
done

pages=(index_L.html rooms/index_L.html rooms/double_room_L.html activities/index_L.html
  activities/summer/index_L.html activities/summer/hiking_L.html activities/winter/skiing_L.html
  dining_L.html about_us/index_L.html about_us/contact_us_L.html about_us/getting_here_L.html
  sitemap_L.html pagenotfound_L.html)
for l in "${langs[@]}"; do
  for p in "${pages[@]}"; do
    [ -s "$site/${p//_L/_$l}" ] || fail "missing page ${p//_L/_$l}"
  done
done

# A page left out of Italian (AVOIDPAGES$ about_us\from_abroad:IT): written in
# the other languages, absent in Italian and linked from nowhere there.
for l in en es fr de; do
  [ -s "$site/about_us/from_abroad_$l.html" ] || fail "missing page about_us/from_abroad_$l.html"
done
[ -e "$site/about_us/from_abroad_it.html" ] && fail "about_us/from_abroad_it.html was written"
linked=$(grep -rlF 'from_abroad_it' "$site" --include='*.html' --include='*.txt' --include='*.xml' \
  --exclude-dir=templates | tr '\n' ' ')
[ -z "$linked" ] || fail "linked to the left-out Italian page: $linked"
has "$site/about_us/index_en.html" 'class="card" href="/about_us/from_abroad_en.html"'
lacks "$site/about_us/index_it.html" 'from_abroad'
# Its own language selector sends Italian readers to the Italian home page.
has "$site/about_us/from_abroad_en.html" '<a href="/index_it.html"><img'
lacks "$site/about_us/from_abroad_en.html" 'hreflang="it"'

# Per language: a translated label, a phrase of the page text, its breadcrumb.
#   lang | hiking label | winter label | phrase of the hiking text | home label
while IFS='|' read -r l hiking winter phrase home; do
  hike=$site/activities/summer/hiking_$l.html
  # Menu: nested lists down to the third level, translated, without the
  # sitemap and the not-found page (the avoid list ends the menu there).
  menu=$work/menu_$l
  sed -n '/<ul id="navbar">/,/<\/nav>/p' "$hike" >"$menu"
  has "$menu" '<ul id="navbar">'
  has "$menu" "<a href=\"/activities/summer/hiking_$l.html\">$hiking</a>"
  has "$menu" "<a href=\"/activities/winter/index_$l.html\">$winter</a>"
  lacks "$menu" "sitemap_$l.html"
  lacks "$menu" "pagenotfound_$l.html"
  # Breadcrumb: relative links up to the home page, the page itself unlinked.
  has "$hike" "<a href=\"../../index_$l.html\">$home</a>"
  has "$hike" "<a href=\"../index_$l.html\">"
  has "$hike" "<a href=\"index_$l.html\">"
  # Language selector: the current flag alone, the others linked to this page.
  has "$hike" "src=\"/res/img/lang_$l.gif\""
  lacks "$hike" "hiking_$l.html\"><img"
  for o in "${langs[@]}"; do
    [ "$o" = "$l" ] && continue
    has "$hike" "href=\"/activities/summer/hiking_$o.html\""
  done
  # Search engines: the page in every language, and the negotiated root.
  for o in "${langs[@]}"; do
    has "$hike" "<link rel=\"alternate\" hreflang=\"$o\" href=\"https://larix-lodge.example/activities/summer/hiking_$o.html\">"
  done
  has "$hike" '<link rel="alternate" hreflang="x-default" href="https://larix-lodge.example/">'
  has "$hike" "<html lang=\"$l\">"
  has "$hike" "<title>$hiking"
  has "$hike" "$phrase"
  # The sitemap lists the pages relative to the site folder.
  has "$site/sitemap_$l.html" "href=\"activities/summer/hiking_$l.html\""
  # Section pages list their children as cards, a child section by its index
  # page; the contact page shows values set by page_init.txt.
  has "$site/rooms/index_$l.html" "class=\"card\" href=\"/rooms/family_suite_$l.html\""
  has "$site/activities/index_$l.html" "class=\"card\" href=\"/activities/winter/index_$l.html\""
  has "$site/activities/winter/index_$l.html" "class=\"card\" href=\"/activities/winter/skiing_$l.html\""
  has "$site/about_us/contact_us_$l.html" "15:00"
done <<'EOF'
en|Hiking|Winter|More than 120 km of marked trails|Home
es|Senderismo|Invierno|Más de 120 km de senderos señalizados|Inicio
fr|Randonnée|Hiver|Plus de 120 km de sentiers balisés|Accueil
de|Wandern|Winter|Mehr als 120 km markierte Wege|Startseite
it|Escursionismo|Inverno|Più di 120 km di sentieri segnati|Home
EOF

# In the built pages no macro or directive is left unexpanded, and every
# local link resolves.
while IFS= read -r -d '' page; do
  if grep -q '\[' "$page"; then fail "$page keeps a bracket: $(grep -m1 -o '.\{0,20\}\[.\{0,30\}' "$page")"; fi
  dir=$(dirname "$page")
  while IFS= read -r ref; do
    ref=${ref#*=\"}
    ref=${ref%\"}
    ref=${ref%%#*}
    ref=${ref%%\?*}
    case $ref in
      '' | *:*) continue ;;
      /*) target=$site$ref ;;
      *) target=$dir/$ref ;;
    esac
    [ -e "$target" ] || fail "${page#$site/} links to missing $ref"
  done < <(grep -oE '(href|src)="[^"]*"' "$page")
done < <(find "$site" -path "$site/templates" -prune -o -name '*.html' -print0)

# sitemap.xml: well-formed, every page in its languages, each with an
# alternate per language and x-default; not the sitemap nor the not-found
# page, which the menus leave out.
xmllint --noout "$site/sitemap.xml" || fail "sitemap.xml is not well-formed XML"
built=$(find "$site" -path "$site/templates" -prune -o -name '*_??.html' \
  ! -name 'sitemap_*' ! -name 'pagenotfound_*' -print | wc -l)
urls=$(grep -c '<url>' "$site/sitemap.xml")
[ "$urls" -eq "$built" ] || fail "sitemap.xml lists $urls pages of $built"
links=$(grep -c '<xhtml:link ' "$site/sitemap.xml")
# from_abroad: four languages, so five links on each of its four urls.
[ "$links" -eq $(((built - 4) * 6 + 4 * 5)) ] || fail "sitemap.xml has $links alternates for $built pages"
lacks "$site/sitemap.xml" "sitemap_en.html"
lacks "$site/sitemap.xml" "pagenotfound_en.html"
has "$site/sitemap.xml" "<loc>https://larix-lodge.example/activities/summer/hiking_de.html</loc>"

# A second build changes no page: nothing in the pages varies between builds.
touch "$work/marker"
sleep 1
"$webloom" build site >"$work/build2.out" 2>&1 || fail "second build failed: $(cat "$work/build2.out")"
changed=$(find "$site" -name '*_??.html' -newer "$work/marker" | head -5)
[ -z "$changed" ] || fail "second build rewrote: $changed"

# The link scanner walks every language from the type map and finds nothing broken.
"$webloom" scan site/index.html.var >"$work/scan.out" 2>&1 || fail "webloom scan found broken links: $(grep -v '^Extern' "$work/scan.out")"
grep -qE '^Scanned Pages:[0-9]{2,}, Broken Links:0,' "$work/scan.out" || fail "webloom scan: $(tail -1 "$work/scan.out")"

# The drop-down menu's style sheet is the menu generator's: made again from
# the site's settings, it is the one the site ships, and every page links it.
cp "$site/res/css/menu.css" "$work/menu.css"
"$webloom" css menu site </dev/null >"$work/css.out" 2>&1 || fail "webloom css menu failed: $(cat "$work/css.out")"
cmp -s "$work/menu.css" "$site/res/css/menu.css" || fail "res/css/menu.css is not what webloom css menu makes"
has "$site/res/css/menu.css" "/* --------- LEVEL 5 ------------- */"
has "$site/activities/summer/hiking_en.html" '<link rel="stylesheet" href="/res/css/menu.css">'

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; build output:" >&2
  cat "$work/build.out" >&2
  exit 1
fi
echo "demo site: all checks passed"
