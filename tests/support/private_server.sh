#!/bin/bash
# A throwaway database server of one test's own, which the test stops and
# starts again at will without touching the shared test servers of
# databases.sh or any test running beside it.
#
#   private_server.sh start pg DIR        server files in DIR; DSNs in DIR/odbc.ini
#   private_server.sh stop DIR [fast|immediate]
#   private_server.sh restart DIR         again, on the same port and data folder
#   private_server.sh remove DIR          stops it and removes DIR
#
# The DSNs are QvPrivatePg and its twin QvPrivatePg2 (a second station), over
# the drivers of the odbcinst.ini that databases.sh wrote (ODBCSYSINI). The
# kind of server is kept in DIR/kind, so that the other commands need only DIR.
set -u

pgbin=/usr/lib/postgresql/15/bin

log() { echo "private_server.sh: $*" >&2; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

pg_up() {
  local dir=$1 port
  port=$(cat "$dir/port")
  as_owner "$pgbin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/pg -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >"$dir/pg_ctl.log" 2>&1
}

pg_start() {
  local dir=$1 port tries=0 name
  mkdir -p "$dir/pg" || return 1
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir/pg"; fi
  chmod 700 "$dir/pg"
  if ! as_owner "$pgbin/initdb" -D "$dir/pg/data" -U qvtest --auth=trust --no-sync \
      --encoding=UTF8 --locale=C >"$dir/initdb.log" 2>&1; then
    log "initdb failed:"; cat "$dir/initdb.log" >&2; return 1
  fi
  while :; do
    tries=$((tries + 1))
    port=$((20000 + RANDOM % 40000))
    if port_free "$port"; then
      echo "$port" >"$dir/port"
      pg_up "$dir" && break
    fi
    if [ "$tries" -ge 5 ]; then log "the server did not start:"; cat "$dir/pg/server.log" >&2; return 1; fi
  done
  "$pgbin/createdb" -h 127.0.0.1 -p "$port" -U qvtest qvtest >"$dir/createdb.log" 2>&1 || {
    log "createdb failed:"; cat "$dir/createdb.log" >&2; return 1; }
  : >"$dir/odbc.ini"
  for name in QvPrivatePg QvPrivatePg2; do
    cat >>"$dir/odbc.ini" <<EOF
[$name]
Description=Quorvane private test server (PostgreSQL)
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$port
Database=qvtest
Username=qvtest
Protocol=7.4-2
CommLog=0
Debug=0

EOF
  done
}

pg_stop() {
  as_owner "$pgbin/pg_ctl" -D "$1/pg/data" -m "$2" -w -t 60 stop >>"$1/pg_ctl.log" 2>&1
}

cmd=${1:-}
case "$cmd" in
  start)
    kind=${2:-}; dir=${3:-}
    [ -n "$dir" ] || { log "usage: start pg DIR"; exit 2; }
    case "$kind" in
      pg) pg_start "$dir" || exit 1 ;;
      *) log "unknown kind of server: $kind"; exit 2 ;;
    esac
    echo "$kind" >"$dir/kind" ;;
  stop | restart | remove)
    dir=${2:-}
    [ -n "$dir" ] && [ -f "$dir/kind" ] || { log "no private server in '$dir'"; exit 2; }
    kind=$(cat "$dir/kind")
    case "$cmd.$kind" in
      stop.pg) pg_stop "$dir" "${3:-fast}" ;;
      restart.pg) pg_up "$dir" ;;
      remove.pg) pg_stop "$dir" immediate; rm -rf "$dir" ;;
    esac ;;
  *) log "usage: start KIND DIR | stop DIR [fast|immediate] | restart DIR | remove DIR"; exit 2 ;;
esac
