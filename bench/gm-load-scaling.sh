#!/usr/bin/env bash
# gm-server under gm-load, 64 installs each: one server on SQLite, one on PostgreSQL, two on one
# PostgreSQL; prints each run's figures, then the ratios between them. Both databases write
# durably (SQLite synchronous=FULL, PostgreSQL fsync and synchronous commit on; WITH_PG_FSYNC=off
# for a PostgreSQL that writes without waiting for the disk).
#   bench/gm-load-scaling.sh [BUILD_DIR]   (default build/release; SECONDS_EACH=20 INSTALLS=64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ -z "${GM_TEST_PG_URL:-}" ]; then
  WITH_PG_FSYNC=${WITH_PG_FSYNC:-on} exec scripts/with-postgres.sh "$0" "$build"
fi
seconds=${SECONDS_EACH:-20}
installs=${INSTALLS:-64}
run() {  # STORE SERVERS -> the gm-load report in $out/STORE-SERVERS.txt
  tools/gm-load/with-servers.sh "$build/tools/gm-server/gm-server" "$build/tools/gm-load/gm-load" \
    tools/gm-server/gm-server.json "$1" "$2" --installs "$installs" --seconds "$seconds" | tee "$out/$1-$2.txt"
}
field() {  # FILE ROW COLUMN: a figure of gm-load's table (3 req/s, 5 p99 ms)
  awk -v row="$2" -v col="$3" '$1 == row { print $col }' "$1"
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run sqlite 1
run postgresql 1
run postgresql 2
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf '%-34s %12s %10s\n' "run ($installs installs, $seconds s)" "progress/s" "p99 ms"
for r in sqlite-1 postgresql-1 postgresql-2; do
  printf '%-34s %12s %10s\n' "$r" "$(field "$out/$r.txt" updatePlayerProgress 3)" "$(field "$out/$r.txt" updatePlayerProgress 5)"
done
echo "progress/s, PostgreSQL against SQLite (one server each): $(ratio "$(field "$out/postgresql-1.txt" updatePlayerProgress 3)" "$(field "$out/sqlite-1.txt" updatePlayerProgress 3)")x"
echo "requests/s, two servers on one PostgreSQL against one:   $(ratio "$(field "$out/postgresql-2.txt" all 3)" "$(field "$out/postgresql-1.txt" all 3)")x" \
     "(p99 $(field "$out/postgresql-2.txt" all 5) ms against $(field "$out/postgresql-1.txt" all 5) ms)"
