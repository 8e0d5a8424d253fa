#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL cluster: ./scripts/with-postgres.sh COMMAND [ARGS]
# The cluster lives in a temporary folder, belongs to a non-root user (nobody when run as root),
# listens on 127.0.0.1 on a free port with its socket in that folder, trusts local connections
# (nothing but this machine reaches it, and it is gone afterwards) and is stopped and removed when
# the command ends, however it ends. The command sees its address in GM_TEST_PG_URL and gets the
# command's exit status back. WITH_PG_FSYNC=on keeps durable writes (for measurements); tests run
# without them.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/with-postgres.sh COMMAND [ARGS]" >&2; exit 2; }
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "with-postgres: no PostgreSQL server (scripts/install-deps.sh installs it)" >&2; exit 1; }

dir=$(mktemp -d /tmp/gm-pg.XXXXXX)
as_owner() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$dir"
  as_owner() { runuser -u nobody -- "$@"; }
fi
chmod 700 "$dir"
stop() {
  as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT TERM

as_owner "$bin/initdb" -D "$dir/data" -U gm --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; echo "with-postgres: initdb failed" >&2; exit 1; }
fsync=${WITH_PG_FSYNC:-off}
started=""
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 30000))
  if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir -c max_connections=300 -c fsync=$fsync -c synchronous_commit=$fsync -c full_page_writes=$fsync" \
      start >/dev/null 2>&1; then
    started=yes
    break
  fi
done
[ -n "$started" ] || { cat "$dir/server.log" >&2; echo "with-postgres: the cluster did not start" >&2; exit 1; }
as_owner "$bin/psql" -q -h "$dir" -p "$port" -U gm -d postgres -c "CREATE DATABASE gm_test" >/dev/null

export GM_TEST_PG_URL="postgresql://gm@127.0.0.1:$port/gm_test"
status=0
"$@" || status=$?
exit $status
