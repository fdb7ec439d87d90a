# Test databases: a private PostgreSQL server and a SQLite file, reachable
# through unixODBC under DSNs that live in a private odbc.ini.
#
#   source tests/support/databases.sh start   # exports ODBCSYSINI, ODBCINI, QV_TEST_DSNS
#   source tests/support/databases.sh stop    # also fine from a trap
#
# Every DSN has a twin with the suffix "2" over the same database, so that a
# test can act as a second station with a connection of its own.
# This file is sourced: it must not exit, and it keeps its helpers private.

_qv_db_log() { echo "databases.sh: $*" >&2; }

# Runs a PostgreSQL tool as the server's owner: initdb refuses root.
_qv_db_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

_qv_db_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

_qv_db_start() {
  local pgbin=/usr/lib/postgresql/15/bin
  local odbcdir=/usr/lib/x86_64-linux-gnu/odbc
  local base port tries=0
  if [ -n "${QV_DB_DIR:-}" ] && [ -d "$QV_DB_DIR" ]; then
    _qv_db_log "already started in $QV_DB_DIR"
    return 0
  fi
  base=$(mktemp -d "${TMPDIR:-/tmp}/qv-db.XXXXXX") || return 1
  chmod 755 "$base"
  mkdir "$base/pg" || return 1
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$base/pg"; fi
  chmod 700 "$base/pg"

  # C collation: keys compare exactly, byte for byte.
  if ! _qv_db_as_owner "$pgbin/initdb" -D "$base/pg/data" -U qvtest --auth=trust \
      --encoding=UTF8 --locale=C >"$base/initdb.log" 2>&1; then
    _qv_db_log "initdb failed:"; cat "$base/initdb.log" >&2
    rm -rf "$base"; return 1
  fi

  while :; do
    tries=$((tries + 1))
    port=$((20000 + RANDOM % 40000))
    _qv_db_port_free "$port" || continue
    # A throwaway server: durability is of no use, speed is.
    if _qv_db_as_owner "$pgbin/pg_ctl" -D "$base/pg/data" -l "$base/pg/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $base/pg -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
        start >"$base/pg_ctl.log" 2>&1; then
      break
    fi
    if [ "$tries" -ge 5 ]; then
      _qv_db_log "the server did not start:"; cat "$base/pg/server.log" >&2
      rm -rf "$base"; return 1
    fi
  done

  if ! "$pgbin/createdb" -h 127.0.0.1 -p "$port" -U qvtest qvtest >"$base/createdb.log" 2>&1; then
    _qv_db_log "createdb failed:"; cat "$base/createdb.log" >&2
    _qv_db_as_owner "$pgbin/pg_ctl" -D "$base/pg/data" -m immediate stop >/dev/null 2>&1
    rm -rf "$base"; return 1
  fi

  mkdir "$base/sys" || return 1
  : >"$base/sys/odbc.ini"
  # DontDLClose: the drivers stay loaded after the last disconnect, so that
  # reconnecting is cheap and the leak checker can still name their frames.
  cat >"$base/sys/odbcinst.ini" <<EOF
[ODBC]
DontDLClose=1

[SQLite3]
Description=SQLite3 ODBC Driver
Driver=$odbcdir/libsqlite3odbc.so
DontDLClose=1

[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode version)
Driver=$odbcdir/psqlodbcw.so
DontDLClose=1
Debug=0
CommLog=0

[PostgreSQL ANSI]
Description=PostgreSQL ODBC driver (ANSI version)
Driver=$odbcdir/psqlodbca.so
DontDLClose=1
Debug=0
CommLog=0
EOF

  # Protocol=7.4-2: a failed statement inside a transaction is rolled back on
  # its own and the transaction goes on, as in SQLite.
  local name
  : >"$base/odbc.ini"
  for name in QvTestSqlite QvTestSqlite2; do
    cat >>"$base/odbc.ini" <<EOF
[$name]
Description=Quorvane test database (SQLite)
Driver=SQLite3
Database=$base/qvtest.sqlite
Timeout=10000
SyncPragma=OFF

EOF
  done
  for name in QvTestPg QvTestPg2; do
    cat >>"$base/odbc.ini" <<EOF
[$name]
Description=Quorvane test database (PostgreSQL)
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

  export QV_DB_DIR="$base"
  export QV_DB_PGPORT="$port"
  export ODBCSYSINI="$base/sys"
  export ODBCINSTINI=odbcinst.ini
  export ODBCINI="$base/odbc.ini"
  export QV_TEST_DSNS="QvTestSqlite QvTestPg"
  _qv_db_log "PostgreSQL on 127.0.0.1:$port, files in $base"
}

_qv_db_stop() {
  local base="${QV_DB_DIR:-}"
  [ -n "$base" ] || return 0
  if [ -d "$base/pg/data" ]; then
    _qv_db_as_owner /usr/lib/postgresql/15/bin/pg_ctl -D "$base/pg/data" -m fast -w stop \
      >/dev/null 2>&1 || true
  fi
  case "$base" in
    */qv-db.*) rm -rf "$base" ;;
  esac
  unset QV_DB_DIR QV_DB_PGPORT ODBCSYSINI ODBCINSTINI ODBCINI QV_TEST_DSNS
  return 0
}

case "${1:-}" in
  start) _qv_db_start ;;
  stop) _qv_db_stop ;;
  *) _qv_db_log "usage: source tests/support/databases.sh start|stop"; false ;;
esac
