#!/bin/bash
# A throwaway PostgreSQL cluster on a unix socket, for the tests.
#   pg_cluster.sh start DIR   (re)creates the cluster in DIR and starts it
#   pg_cluster.sh stop DIR    stops it and removes DIR's contents
# The server listens only on DIR/socket/.s.PGSQL.$PORT (no TCP), trusts local
# connections and runs as the postgres system user when started by root
# (initdb refuses root).
set -euo pipefail

PORT="${FPRZ_PG_PORT:-5499}"
PGBIN="${FPRZ_PG_BIN:-}"
if [ -z "$PGBIN" ]; then
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && PGBIN="$d"
  done
fi
[ -n "$PGBIN" ] && [ -x "$PGBIN/initdb" ] || { echo "pg_cluster: PostgreSQL server binaries not found" >&2; exit 1; }

cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
data="$dir/data"
sock="$dir/socket"

as_owner() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  if [ -f "$data/postmaster.pid" ]; then
    as_owner "$PGBIN/pg_ctl" -D "$data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
    # a server whose pg_ctl could not reach it: end it by its own pid
    if [ -f "$data/postmaster.pid" ]; then
      pid="$(head -n1 "$data/postmaster.pid" 2>/dev/null || true)"
      if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid" 2>/dev/null || true
      fi
    fi
  fi
  rm -rf "$data" "$sock" "$dir/server.log"
}

case "$cmd" in
  start)
    stop_cluster
    mkdir -p "$data" "$sock"
    if [ "$(id -u)" = 0 ]; then
      id postgres >/dev/null 2>&1 || { echo "pg_cluster: no postgres system user" >&2; exit 1; }
      chown postgres: "$dir" "$data" "$sock"
      # the server user must reach DIR through every parent folder
      p="$dir"
      while [ "$p" != "/" ]; do
        p="$(dirname "$p")"
        chmod o+x "$p" 2>/dev/null || true
      done
      runuser -u postgres -- test -w "$data" || { echo "pg_cluster: postgres cannot write $data" >&2; exit 1; }
    fi
    chmod 700 "$data"
    as_owner "$PGBIN/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; echo "pg_cluster: initdb failed" >&2; exit 1; }
    cat >>"$data/postgresql.conf" <<CONF
listen_addresses = ''
port = $PORT
unix_socket_directories = '$sock'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
CONF
    touch "$dir/server.log"
    [ "$(id -u)" = 0 ] && chown postgres: "$dir/server.log"
    as_owner "$PGBIN/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 30 start >/dev/null \
      || { cat "$dir/server.log" >&2; echo "pg_cluster: the server did not start" >&2; exit 1; }
    "$PGBIN/pg_isready" -h "$sock" -p "$PORT" -t 10 >/dev/null \
      || { cat "$dir/server.log" >&2; echo "pg_cluster: the server does not answer" >&2; exit 1; }
    echo "$sock" >"$dir/socketdir"
    echo "pg_cluster: running on $sock/.s.PGSQL.$PORT"
    ;;
  stop)
    stop_cluster
    rm -f "$dir/socketdir" "$dir/initdb.log"
    echo "pg_cluster: stopped"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
