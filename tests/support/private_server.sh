#!/bin/bash
# A throwaway database server of one test's own, which the test stops and
# starts again at will without touching the shared test servers of
# databases.sh or any test running beside it.
#
#   private_server.sh start pg|maria DIR  server files in DIR; DSNs in DIR/odbc.ini
#   private_server.sh stop DIR [fast|immediate]
#   private_server.sh restart DIR         again, on the same port and data folder
#   private_server.sh remove DIR          stops it and removes DIR
#
# The DSNs are QvPrivatePg (or QvPrivateMaria) and its twin with the suffix
# "2" (a second station); PostgreSQL's use the drivers of the odbcinst.ini
# that databases.sh wrote (ODBCSYSINI). The kind of server is kept in
# DIR/kind, so that the other commands need only DIR.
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

maria_admin() { mariadb-admin --no-defaults --socket="$1/maria/sock" -uroot "${@:2}"; }

maria_up() {
  local dir=$1 i
  mariadbd --no-defaults --datadir="$dir/maria/data" --port="$(cat "$dir/port")" \
    --bind-address=127.0.0.1 --socket="$dir/maria/sock" --pid-file="$dir/maria/pid" \
    --user="$(id -un)" --skip-log-bin --innodb-flush-log-at-trx-commit=0 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
    --sql-mode=STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION \
    --log-error="$dir/maria/error.log" >/dev/null 2>&1 </dev/null &
  for i in $(seq 300); do
    maria_admin "$dir" ping >/dev/null 2>&1 && return 0
    kill -0 $! 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

maria_start() {
  local dir=$1 port tries=0 name
  mkdir -p "$dir/maria" || return 1
  if ! mariadb-install-db --no-defaults --datadir="$dir/maria/data" --user="$(id -un)" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
    log "mariadb-install-db failed:"; cat "$dir/install.log" >&2; return 1
  fi
  while :; do
    tries=$((tries + 1))
    port=$((20000 + RANDOM % 40000))
    if port_free "$port"; then
      echo "$port" >"$dir/port"
      maria_up "$dir" && break
    fi
    if [ "$tries" -ge 5 ]; then log "the server did not start:"; cat "$dir/maria/error.log" >&2; return 1; fi
  done
  mariadb --no-defaults --socket="$dir/maria/sock" -uroot -e "CREATE DATABASE qvtest" || return 1
  : >"$dir/odbc.ini"
  # Set up as the shared test server is (databases.sh): the driver counts
  # found rows itself, so no OPTION here either.
  for name in QvPrivateMaria QvPrivateMaria2; do
    cat >>"$dir/odbc.ini" <<EOF
[$name]
Description=Quorvane private test server (MariaDB)
Driver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so
Server=127.0.0.1
Port=$port
Database=qvtest
User=root

EOF
  done
}

# "fast" shuts the server down; "immediate" kills it, as a crash would.
maria_stop() {
  local dir=$1 pid i
  pid=$(cat "$dir/maria/pid" 2>/dev/null) || return 0
  if [ "$2" = immediate ]; then kill -9 "$pid" 2>/dev/null; else maria_admin "$dir" shutdown; fi
  for i in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$dir/maria/pid"; return 0; }
    sleep 0.1
  done
  return 1
}

cmd=${1:-}
case "$cmd" in
  start)
    kind=${2:-}; dir=${3:-}
    [ -n "$dir" ] || { log "usage: start pg DIR"; exit 2; }
    case "$kind" in
      pg) pg_start "$dir" || exit 1 ;;
      maria) maria_start "$dir" || exit 1 ;;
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
      stop.maria) maria_stop "$dir" "${3:-fast}" ;;
      restart.maria) maria_up "$dir" ;;
      remove.maria) maria_stop "$dir" immediate; rm -rf "$dir" ;;
    esac ;;
  *) log "usage: start pg|maria DIR | stop DIR [fast|immediate] | restart DIR | remove DIR"; exit 2 ;;
esac
