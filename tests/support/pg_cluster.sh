#!/bin/bash
# A throwaway PostgreSQL cluster on a unix socket, for the tests.
#   pg_cluster.sh start DIR   (re)creates the cluster and starts it
#   pg_cluster.sh stop DIR    stops it and removes it
# DIR/socketdir names the socket folder (.s.PGSQL.$PORT, no TCP); the
# server trusts local connections. Started by root, the server runs as the
# postgres system user (initdb refuses root) in a folder of its own under
# /tmp, so no folder above DIR needs to be opened up to that user;
# DIR/clusterdir names that folder.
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
root=0
[ "$(id -u)" = 0 ] && root=1

as_owner() {
  if [ "$root" = 1 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The folder holding the running (or stale) cluster, if any.
current_home() {
  if [ -f "$dir/clusterdir" ]; then
    cat "$dir/clusterdir"
  elif [ -d "$dir/data" ]; then
    echo "$dir"
  fi
}

stop_cluster() {
  local home data
  home="$(current_home)"
  [ -n "$home" ] || return 0
  data="$home/data"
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
  if [ "$home" = "$dir" ]; then
    rm -rf "$dir/data" "$dir/socket" "$dir/server.log"
  else
    case "$home" in /tmp/fprz-pg.*) rm -rf "$home" ;; esac
  fi
  rm -f "$dir/clusterdir" "$dir/socketdir" "$dir/initdb.log"
}

case "$cmd" in
  start)
    stop_cluster
    if [ "$root" = 1 ]; then
      id postgres >/dev/null 2>&1 || { echo "pg_cluster: no postgres system user" >&2; exit 1; }
      home="$(mktemp -d /tmp/fprz-pg.XXXXXX)"
      echo "$home" >"$dir/clusterdir"
    else
      home="$dir"
    fi
    data="$home/data"
    sock="$home/socket"
    log="$home/server.log"
    mkdir -p "$data" "$sock"
    touch "$log"
    if [ "$root" = 1 ]; then
      chmod 755 "$home"
      chown -R postgres: "$home"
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
    as_owner "$PGBIN/pg_ctl" -D "$data" -l "$log" -w -t 30 start >/dev/null \
      || { cat "$log" >&2; echo "pg_cluster: the server did not start" >&2; exit 1; }
    "$PGBIN/pg_isready" -h "$sock" -p "$PORT" -t 10 >/dev/null \
      || { cat "$log" >&2; echo "pg_cluster: the server does not answer" >&2; exit 1; }
    echo "$sock" >"$dir/socketdir"
    echo "pg_cluster: running on $sock/.s.PGSQL.$PORT"
    ;;
  stop)
    stop_cluster
    echo "pg_cluster: stopped"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
