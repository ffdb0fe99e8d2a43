#!/bin/sh
# Times (in CPU seconds) the same synthetic site (bench/site_gen) with its page texts as plain
# .txt and as Markdown .md: a cold build and the best of REPEAT rebuilds that
# pour every page (--overwrite --no-cache), one thread each. Rendering the
# Markdown should add no time worth the name: it ends with the ratios md/txt
# and reports MISSED when the rebuilds' ratio passes LIMIT.
#
#   bench/markdown_bench.sh [WEBLOOM]
#
# WEBLOOM is a webloom binary; without it the release build is made in
# build/bench. BRANCHES sets the branch count (2000: 10,000 pages in five
# languages), REPEAT the rebuilds (3), LIMIT the ratio (1.10), KEEP=1 keeps
# the temp folder.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
branches=${BRANCHES:-2000}
repeat=${REPEAT:-3}
limit=${LIMIT:-1.10}

if [ $# -ge 1 ]; then
  webloom=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  echo "== building the release webloom in build/bench"
  cmake -S "$repo" --preset bench -B "$repo/build/bench" >/dev/null
  cmake --build "$repo/build/bench" -j2 --target webloom >/dev/null
  webloom=$repo/build/bench/src/cli/webloom
fi
[ -x "$webloom" ] || { echo "no webloom at $webloom" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wl-md-bench.XXXXXX")
cleanup() {
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM
cd "$work"

# seconds COMMAND...: the CPU seconds (user and system) of one run, which
# must succeed; on a machine shared with others they vary less than the
# elapsed time.
seconds() {
  if ! /usr/bin/time -f '%U %S' -o "$work/last.time" "$@" >"$work/last.out" 2>&1; then
    echo "FAILED: $*" >&2
    tail -5 "$work/last.out" >&2
    exit 1
  fi
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/last.time"
}

for kind in txt md; do
  TEXTS=$kind "$repo/bench/site_gen" "site-$kind" "$branches"
done
echo "== $branches branches, five languages"
for kind in txt md; do
  t=$(seconds "$webloom" build "site-$kind" --jobs 1)
  echo "$t" >"cold-$kind"
  printf '  %-4s cold build %8.3f s cpu\n' "$kind" "$t"
done
# Alternated, so a busy moment of the machine falls on both kinds alike.
i=0
while [ "$i" -lt "$repeat" ]; do
  for kind in txt md; do
    seconds "$webloom" build "site-$kind" --jobs 1 --overwrite --no-cache >>"pour-$kind"
  done
  i=$((i + 1))
done
for kind in txt md; do
  printf '  %-4s pour all, best of %d %8.3f s cpu\n' "$kind" "$repeat" "$(sort -n "pour-$kind" | head -1)"
done
# The Markdown pages really hold HTML made from the texts.
grep -q '<h2 id="t1-es">t1 (es)</h2>' site-md/t1/index_es.html ||
  { echo "MISSED: site-md/t1/index_es.html holds no rendered Markdown" >&2; exit 1; }
grep -q 'href="../index_es.html"' site-md/t1/index_es.html ||
  { echo "MISSED: the link to index.md is not the Spanish home page" >&2; exit 1; }

cold=$(paste cold-md cold-txt | awk '{ printf "%.3f", $1 / $2 }')
pour=$(paste "pour-md" "pour-txt" | sort -n | awk '
  { md[NR] = $1; txt[NR] = $2 }
  END {
    bm = md[1]; bt = txt[1]
    for (i = 2; i <= NR; i++) { if (md[i] < bm) bm = md[i]; if (txt[i] < bt) bt = txt[i] }
    printf "%.3f", bm / bt
  }')
echo "markdown/plain: cold build ${cold}x, pour all ${pour}x (limit ${limit}x)"
if awk -v r="$pour" -v l="$limit" 'BEGIN { exit !(r > l) }'; then
  echo "MISSED: rendering Markdown adds more than the limit" >&2
  exit 1
fi
