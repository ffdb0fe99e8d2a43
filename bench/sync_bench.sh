#!/bin/sh
# Times `webloom sync` against rsync on a synthetic tree of 10,000 files
# (100 folders of 100 files, 1 to 16 kB each) and checks the targets: the
# first copy within 1.5x `rsync -a`, the no-change run within `rsync -a`'s
# own no-change run, the count within `rsync -a --dry-run`. Each time is the
# best of RUNS (3) runs.
#
#   bench/sync_bench.sh [WEBLOOM]
#
# WEBLOOM is a webloom binary; without it the release build is made in
# build/sync-bench. KEEP=1 keeps the temp folder.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}

if [ $# -ge 1 ]; then
  webloom=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  echo "== building the release webloom in build/sync-bench"
  cmake -S "$repo" --preset release -B "$repo/build/sync-bench" >/dev/null
  ninja -C "$repo/build/sync-bench" -j2 webloom >/dev/null
  webloom=$repo/build/sync-bench/src/cli/webloom
fi
[ -x "$webloom" ] || { echo "no webloom at $webloom" >&2; exit 2; }
command -v rsync >/dev/null || { echo "needs rsync (Debian package rsync)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wl-sync-bench.XXXXXX")
cleanup() {
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM
cd "$work"

python3 - <<'PY'
import os, random
random.seed(7)
for d in range(100):
    folder = f"src/part{d:03d}"
    os.makedirs(folder)
    for f in range(100):
        with open(f"{folder}/file{f:03d}.html", "wb") as out:
            out.write(os.urandom(random.randint(1, 16) * 1024))
PY

# seconds COMMAND...: the best wall time of $runs runs, in seconds; the
# command's own output is dropped. PREPARE, when set, runs before each run.
seconds() {
  best=""
  i=0
  while [ $i -lt "$runs" ]; do
    [ -n "${PREPARE:-}" ] && sh -c "$PREPARE"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best" ] || [ "$(awk -v t="$t" -v b="$best" 'BEGIN { print (t < b) }')" = 1 ]; then
      best=$t
    fi
    i=$((i + 1))
  done
  printf '%.4f' "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# within A B F: true when A <= F x B.
within() { [ "$(awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { print (a <= f * b) }')" = 1 ]; }

echo "== 10,000 files, $(du -sh src | cut -f1)"
count_rsync=$(PREPARE="rm -rf dst-r" seconds rsync -a --dry-run src/ dst-r/)
count_wl=$(PREPARE="rm -rf dst-w" seconds "$webloom" sync src dst-w --count)
first_rsync=$(PREPARE="rm -rf dst-r" seconds rsync -a src/ dst-r/)
first_wl=$(PREPARE="rm -rf dst-w" seconds "$webloom" sync src dst-w --copy)
again_rsync=$(seconds rsync -a src/ dst-r/)
again_wl=$(seconds "$webloom" sync src dst-w --copy)

# The copies are whole and the second run found nothing to copy.
diff -r src dst-w >/dev/null || { echo "FAIL: the copy differs from the source"; exit 1; }
left=$("$webloom" sync src dst-w --count || true)
[ "${left%%,*}" = "0 to copy" ] || { echo "FAIL: after the copy: $left"; exit 1; }

printf '%-28s %9s %9s %7s\n' "" rsync webloom ratio
printf '%-28s %9s %9s %7s\n' "count (--dry-run)" "$count_rsync" "$count_wl" "$(ratio "$count_wl" "$count_rsync")"
printf '%-28s %9s %9s %7s\n' "first sync" "$first_rsync" "$first_wl" "$(ratio "$first_wl" "$first_rsync")"
printf '%-28s %9s %9s %7s\n' "no-change sync" "$again_rsync" "$again_wl" "$(ratio "$again_wl" "$again_rsync")"

fail=0
within "$first_wl" "$first_rsync" 1.5 || { echo "FAIL: first sync over 1.5x rsync"; fail=1; }
within "$again_wl" "$again_rsync" 1 || { echo "FAIL: no-change sync slower than rsync"; fail=1; }
within "$count_wl" "$count_rsync" 1 || { echo "FAIL: count slower than rsync --dry-run"; fail=1; }
[ $fail = 0 ] && echo "OK"
exit $fail
