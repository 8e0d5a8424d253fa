#!/usr/bin/env bash
# Starts N gm-servers on one fresh database and runs gm-load against all of them:
#   tools/gm-load/with-servers.sh GM_SERVER GM_LOAD CONFIG STORE N [gm-load options]
# STORE is sqlite (a file in a temporary folder) or postgresql (a schema of its own in the cluster
# GM_TEST_PG_URL names, dropped afterwards). The servers are stopped however the run ends, and
# gm-load's exit status is this script's.
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: with-servers.sh GM_SERVER GM_LOAD CONFIG sqlite|postgresql N [gm-load options]" >&2; exit 2; }
server=$1 load=$2 config=$3 store=$4 count=$5
shift 5

dir=$(mktemp -d)
schema=""
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$schema" ]; then
    psql "$GM_TEST_PG_URL" -q -c "SET client_min_messages = warning; DROP SCHEMA IF EXISTS $schema CASCADE" || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

case "$store" in
  sqlite) db="sqlite:$dir/gm-server.sqlite" ;;
  postgresql)
    [ -n "${GM_TEST_PG_URL:-}" ] ||
      { echo "with-servers: GM_TEST_PG_URL names no PostgreSQL cluster (./test.sh starts one)" >&2; exit 1; }
    schema="gm_load_$$_$RANDOM"
    psql "$GM_TEST_PG_URL" -q -c "CREATE SCHEMA $schema"
    case "$GM_TEST_PG_URL" in *\?*) sep="&" ;; *) sep="?" ;; esac
    db="$GM_TEST_PG_URL${sep}options=-csearch_path%3D$schema"
    ;;
  *) echo "with-servers: STORE is sqlite or postgresql" >&2; exit 2 ;;
esac
(umask 077 && head -c 24 /dev/urandom | base64 > "$dir/key")

servers=()
for ((i = 1; i <= count; i++)); do
  "$server" --port 0 --port-file "$dir/port$i" --db "$db" --config "$config" --secret-key-file "$dir/key" --quiet \
    >"$dir/server$i.log" 2>&1 &
  pids+=($!)
done
for ((i = 1; i <= count; i++)); do
  for _ in $(seq 100); do
    if grep -q . "$dir/port$i" 2>/dev/null; then break; fi
    if ! kill -0 "${pids[i - 1]}" 2>/dev/null; then cat "$dir/server$i.log" >&2; exit 1; fi
    sleep 0.1
  done
  grep -q . "$dir/port$i" 2>/dev/null || { cat "$dir/server$i.log" >&2; echo "with-servers: server $i did not start" >&2; exit 1; }
  servers+=(--server "http://127.0.0.1:$(cat "$dir/port$i")/tracker")
done
"$load" "${servers[@]}" --secret-key-file "$dir/key" --db "$db" "$@"
