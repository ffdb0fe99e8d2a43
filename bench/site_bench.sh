#!/bin/sh
# Times whole-site builds on synthetic sites (bench/site_gen) and checks them
# against the targets: a cold build within 4x a `cp -a` of its own output, a
# no-change rebuild that writes no file of the site and beats the cold build,
# cached rebuilds (no change, one text changed) within 0.05x the cold build,
# peak memory under 100 MB, a cold build by two threads within 0.65x the
# one-thread build (and giving the same files), and the large site within
# 12x the small one. It ends with one line of figures per size: each build
# as a ratio to the one-thread cold build, and the peak RSS.
#
#   bench/site_bench.sh [WEBLOOM]
#
# WEBLOOM is a webloom binary; without it the release build is made in
# build/site-bench. LARGE and SMALL set the branch counts (2000 and 200; each
# branch is built in five languages), KEEP=1 keeps the temp folder.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
large=${LARGE:-2000}
small=${SMALL:-200}

if [ $# -ge 1 ]; then
  webloom=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  echo "== building the release webloom in build/site-bench"
  cmake -S "$repo" --preset release -B "$repo/build/site-bench" >/dev/null
  ninja -C "$repo/build/site-bench" -j2 webloom >/dev/null
  webloom=$repo/build/site-bench/src/cli/webloom
fi
[ -x "$webloom" ] || { echo "no webloom at $webloom" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wl-site-bench.XXXXXX")
cleanup() {
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM
# The site is named relative to the temp folder, as a user would type it.
cd "$work"

# measure NAME COMMAND...: runs the command under /usr/bin/time -v and leaves
# its elapsed seconds, CPU seconds and peak RSS (kB) in $work/NAME.time.
measure() {
  name=$1
  shift
  # What the runs before left for the kernel to write back is not this run's.
  sync
  if ! /usr/bin/time -v -o "$work/$name.raw" "$@" >"$work/$name.out" 2>&1; then
    echo "FAILED: $name ($*)" >&2
    tail -5 "$work/$name.out" >&2
    exit 1
  fi
  awk -F': ' '
    /Elapsed \(wall clock\)/ {
      n = split($2, p, ":"); s = 0
      for (i = 1; i <= n; i++) s = s * 60 + p[i]
      wall = s
    }
    /User time/ { cpu += $2 }
    /System time/ { cpu += $2 }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%.2f %.2f %d\n", wall, cpu, rss }' "$work/$name.raw" >"$work/$name.time"
  read -r t_wall t_cpu t_rss <"$work/$name.time"
  printf '  %-28s %8.2f s elapsed %8.2f s cpu %8d kB peak\n' "$name" "$t_wall" "$t_cpu" "$t_rss"
}
wall() { cut -d' ' -f1 "$work/$1.time"; }
cpu() { cut -d' ' -f2 "$work/$1.time"; }

# Every file of the site with inode and modification time, by path.
listing() { (cd "$1" && find . -type f -printf '%p %i %T@\n' | LC_ALL=C sort -k1,1) >"$2"; }

# changed BEFORE AFTER: the paths written, added or removed between two
# listings (a rewritten file gets a new inode or a new time).
changed() {
  LC_ALL=C join -a1 -a2 -e MISSING -o 0,1.2,1.3,2.2,2.3 "$1" "$2" |
    awk '$2 != $4 || $3 != $5 { print $1 }'
}

# report_changes LABEL FILE: the site's own files apart from what every build
# regenerates in the configuration folder (log, menu files).
report_changes() {
  grep -v '^\./config/' "$2" >"$2.site" || true
  grep '^\./config/' "$2" >"$2.config" || true
  count=$(wc -l <"$2.site")
  printf "  %s: %d file(s) of the site changed" "$1" "$count"
  if [ -s "$2.config" ]; then
    printf ' (and %d generated file(s) of the config folder)' "$(wc -l <"$2.config")"
  fi
  echo
  sed -n '1,10s/^/    /p' "$2.site"
  [ "$count" -le 10 ] || echo "    ..."
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
verdict() { awk -v v="$1" -v lim="$2" 'BEGIN { print (v <= lim) ? "ok" : "MISSED" }'; }

# run_size BRANCHES: the whole sequence on one site; leaves figures in $work.
run_size() {
  n=$1
  site=$work/site$n
  echo "== $n branches x 5 languages"
  "$repo/bench/site_gen" "$site" "$n"
  cp -a "$site" "$work/site$n-j2"
  measure "cold-$n" "$webloom" build "site$n" --jobs 1
  # The same cold build by two threads must give the same files.
  measure "cold-j2-$n" "$webloom" build "site$n-j2" --jobs 2
  if diff -r -x build.cache -x Webloom.log "$site" "$work/site$n-j2" >/dev/null; then
    echo "  two threads: the same files as one"
  else
    echo "  MISSED: the build by two threads differs from the one by one"
  fi
  if [ "$(grep -E '^(Written|Avoids):' "$work/cold-j2-$n.out")" != \
       "$(grep -E '^(Written|Avoids):' "$work/cold-$n.out")" ]; then
    echo "  MISSED: two threads count otherwise than one"
  fi
  rm -rf "$work/site$n-j2"
  pages=$(find "$site" -name '*.html' -not -path "$site/templates/*" | wc -l)
  size=$(du -sk "$site" | cut -f1)
  echo "$size" >"$work/size-$n"
  echo "  $pages pages, $((size / 1024)) MB"

  measure "cp-$n" cp -a "$site" "$work/copy$n"
  rm -rf "$work/copy$n"

  listing "$site" "$work/before-$n"
  measure "rebuild-$n" "$webloom" build "site$n" --overwrite
  listing "$site" "$work/after-$n"
  changed "$work/before-$n" "$work/after-$n" >"$work/changed-$n"
  report_changes "no-change rebuild (--overwrite)" "$work/changed-$n"

  listing "$site" "$work/before-skip-$n"
  measure "rebuild-skip-$n" "$webloom" build "site$n"
  listing "$site" "$work/after-skip-$n"
  changed "$work/before-skip-$n" "$work/after-skip-$n" >"$work/changed-skip-$n"
  report_changes "no-change rebuild (overwrite off)" "$work/changed-skip-$n"

  text=$site/templates/frames/texts/en/t1_m1_2_p1_2_3_en.txt
  printf 'One more sentence.\r\n' >>"$text"
  listing "$site" "$work/before-one-$n"
  measure "one-text-$n" "$webloom" build "site$n" --overwrite
  listing "$site" "$work/after-one-$n"
  changed "$work/before-one-$n" "$work/after-one-$n" | grep -v '^\./templates/' >"$work/changed-one-$n" || true
  report_changes "one text changed (expected ./t1/m1_2/p1_2_3_en.html)" "$work/changed-one-$n"
  if [ "$(grep -vc '^\./config/' "$work/changed-one-$n")" != 1 ] ||
     ! grep -qx './t1/m1_2/p1_2_3_en.html' "$work/changed-one-$n"; then
    echo "  MISSED: the one-text rebuild should write exactly that page"
  fi

  # The same no-change rebuild pouring every page, as before the build cache.
  measure "rebuild-nocache-$n" "$webloom" build "site$n" --overwrite --no-cache
  # An edited frame page: every page is poured again and written, without
  # the cache (as before it) and with it.
  printf '<!-- edited -->\r\n' >>"$site/templates/frames/main.html"
  measure "frame-nocache-$n" "$webloom" build "site$n" --overwrite --no-cache
  printf '<!-- edited again -->\r\n' >>"$site/templates/frames/main.html"
  measure "frame-$n" "$webloom" build "site$n" --overwrite
  grep -qx 'Avoids: 0' "$work/frame-$n.out" ||
    echo "  MISSED: after the frame page changed every page should be written"
}

run_size "$small"
rm -rf "$work/site$small"
run_size "$large"

echo "== against the targets"
for n in "$small" "$large"; do
  r=$(ratio "$(wall cold-j2-$n)" "$(wall cold-$n)")
  echo "  $n branches: cold build, 2 jobs / 1 job = $r (cpu $(ratio "$(cpu cold-j2-$n)" "$(cpu cold-$n)")) (target <= 0.65: $(verdict "$r" 0.65))"
done
peak=0
for f in "$work"/*.time; do
  r=$(cut -d' ' -f3 "$f")
  [ "$r" -gt "$peak" ] && peak=$r
done
# Elapsed time is what the targets speak of; CPU time (user + system) is
# shown beside it, as it suffers less from a busy machine.
for n in "$small" "$large"; do
  r=$(ratio "$(wall cold-$n)" "$(wall cp-$n)")
  echo "  $n branches: cold build / cp -a = $r (cpu $(ratio "$(cpu cold-$n)" "$(cpu cp-$n)")) (target <= 4: $(verdict "$r" 4))"
  r=$(ratio "$(wall rebuild-$n)" "$(wall cold-$n)")
  echo "  $n branches: no-change rebuild / cold build = $r (cpu $(ratio "$(cpu rebuild-$n)" "$(cpu cold-$n)")) (target < 1: $(verdict "$r" 0.999))"
  r=$(ratio "$(wall rebuild-$n)" "$(wall cold-$n)")
  echo "  $n branches: cached no-change rebuild / cold build = $r (target <= 0.05: $(verdict "$r" 0.05))"
  r=$(ratio "$(wall one-text-$n)" "$(wall cold-$n)")
  echo "  $n branches: cached one-text rebuild / cold build = $r (target <= 0.05: $(verdict "$r" 0.05))"
  r=$(ratio "$(wall rebuild-nocache-$n)" "$(wall cold-$n)")
  echo "  $n branches: no-change rebuild without the cache / cold build = $r"
  r=$(ratio "$(wall frame-$n)" "$(wall frame-nocache-$n)")
  echo "  $n branches: frame-page rebuild / the same without the cache = $r" \
    "(cpu $(ratio "$(cpu frame-$n)" "$(cpu frame-nocache-$n)")) (target <= 1: $(verdict "$r" 1))"
  n_site=$(wc -l <"$work/changed-$n.site")
  echo "  $n branches: files of the site written by the no-change rebuild: $n_site (target 0: $([ "$n_site" = 0 ] && echo ok || echo MISSED))"
done
echo "  peak RSS = $((peak / 1024)) MB (target < 100 MB: $(verdict "$peak" 102399))"
r=$(ratio "$(wall cold-$large)" "$(wall cold-$small)")
echo "  cold build $large / $small branches = $r (cpu $(ratio "$(cpu cold-$large)" "$(cpu cold-$small)")) (target <= 12: $(verdict "$r" 12))"
# The menu of the whole tree on every page makes the output grow faster than
# the pages; the cost per byte written shows whether the build itself does.
echo "  output $large / $small branches = $(ratio "$(cat "$work/size-$large")" "$(cat "$work/size-$small")");" \
  "cold build per kB of output $large / $small = $(ratio "$(wall cold-$large)" "$(wall cold-$small)" |
    awk -v s="$(cat "$work/size-$small")" -v l="$(cat "$work/size-$large")" '{ printf "%.2f", $1 * s / l }')"
echo "== figures (elapsed time as a ratio to the 1-job cold build; peak RSS of the run)"
for n in "$small" "$large"; do
  c=$(wall cold-$n)
  printf '  %s branches: cold 1 job %.2f s = 1; cold 2 jobs %s; no change %s; one text %s; frame page %s; peak RSS %d MB\n' \
    "$n" "$c" "$(ratio "$(wall cold-j2-$n)" "$c")" "$(ratio "$(wall rebuild-$n)" "$c")" \
    "$(ratio "$(wall one-text-$n)" "$c")" "$(ratio "$(wall frame-$n)" "$c")" "$((peak / 1024))"
done
