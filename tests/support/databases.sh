# Test databases: a private PostgreSQL server, a private MariaDB server, a
# private MariaDB Galera cluster of three nodes and a SQLite file, reachable
# through unixODBC under DSNs that live in a private odbc.ini. The servers run
# from one temporary folder, on free loopback ports, and stop with it; no
# system service is used or started.
#
#   source tests/support/databases.sh start   # exports ODBCSYSINI, ODBCINI, QV_TEST_DSNS
#   source tests/support/databases.sh stop    # also fine from a trap
#
# A test can stop one server and start it again (same folder, same port, same
# data) to see what the program does without it, from its own process with
# the environment that start exported:
#
#   bash tests/support/databases.sh stop-pg | start-pg | restart-pg
#   bash tests/support/databases.sh stop-maria | start-maria | restart-maria
#
# Every DSN has a twin with the suffix "2" over the same database, so that a
# test can act as a second station with a connection of its own. The
# cluster's QvTestGalera, QvTestGalera2 and QvTestGalera3 reach its nodes 1,
# 2 and 3: a second station there works on another node (QvTestGaleraLocal is
# one on node 1).
# This file is sourced: it must not exit, and it keeps its helpers private.
# The servers start as a test's private ones do (servers.sh, found beside
# this file wherever the caller's shell stands).

_qv_log_name=databases.sh

_qv_db_inis() {
  local base=$1 pgport=$2 mariaport=$3 galeraports=($4)
  local odbcdir=/usr/lib/x86_64-linux-gnu/odbc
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

[MariaDB Unicode]
Description=MariaDB Connector/ODBC (Unicode)
Driver=$odbcdir/libmaodbc.so
DontDLClose=1
Threading=0
EOF

  local name
  : >"$base/odbc.ini"
  for name in QvTestSqlite QvTestSqlite2; do
    _qv_dsn "$name" "Description=Quorvane test database (SQLite)" Driver=SQLite3 \
      "Database=$base/qvtest.sqlite" Timeout=10000 SyncPragma=OFF >>"$base/odbc.ini"
  done
  for name in QvTestPg QvTestPg2; do _qv_pg_dsn "$name" "$pgport" >>"$base/odbc.ini"; done
  for name in QvTestMaria QvTestMaria2; do
    _qv_maria_dsn "$name" "$mariaport" >>"$base/odbc.ini"
  done
  # One data source per node of the cluster: the second station of a test
  # works on another node than the first.
  local n suffix
  for n in 1 2 3; do
    suffix=$n
    [ "$n" -eq 1 ] && suffix=""
    _qv_maria_dsn "QvTestGalera$suffix" "${galeraports[n-1]}" >>"$base/odbc.ini"
  done
  # A second station on the first node, for what only one node sees: its locks, its sessions.
  _qv_maria_dsn QvTestGaleraLocal "${galeraports[0]}" >>"$base/odbc.ini"
}

_qv_db_start() {
  local base _qv_port pgport
  if [ -n "${QV_DB_DIR:-}" ] && [ -d "$QV_DB_DIR" ]; then
    _qv_log "already started in $QV_DB_DIR"
    return 0
  fi
  base=$(mktemp -d "${TMPDIR:-/tmp}/qv-db.XXXXXX") || return 1
  chmod 755 "$base"
  # Known before the servers start, so that a failed start stops what did.
  export QV_DB_DIR="$base"
  if ! _qv_pg_start "$base"; then
    _qv_db_stop
    return 1
  fi
  pgport=$_qv_port
  if ! _qv_maria_start "$base"; then
    _qv_db_stop
    return 1
  fi
  local mariaport=$_qv_port
  if ! _qv_galera_start "$base" || ! _qv_db_inis "$base" "$pgport" "$mariaport" "$_qv_galera_ports"; then
    _qv_db_stop
    return 1
  fi
  export QV_DB_PGPORT="$pgport"
  export QV_DB_MARIAPORT="$mariaport"
  export QV_DB_GALERAPORTS="$_qv_galera_ports"
  export QV_DB_MARIASOCKET="$base/maria/mariadbd.sock"
  export ODBCSYSINI="$base/sys"
  export ODBCINSTINI=odbcinst.ini
  export ODBCINI="$base/odbc.ini"
  export QV_TEST_DSNS="QvTestSqlite QvTestPg QvTestMaria QvTestGalera"
  _qv_log "PostgreSQL on 127.0.0.1:$pgport, MariaDB on 127.0.0.1:$mariaport," \
    "a Galera cluster on 127.0.0.1 ports $_qv_galera_ports, files in $base"
}

_qv_db_stop() {
  local base="${QV_DB_DIR:-}"
  [ -n "$base" ] || return 0
  # Whatever did not start has nothing to stop.
  _qv_pg_down "$base" || true
  _qv_maria_down "$base" || true
  _qv_galera_down "$base" || true
  case "$base" in
    */qv-db.*) rm -rf "$base" ;;
  esac
  unset QV_DB_DIR QV_DB_PGPORT QV_DB_MARIAPORT QV_DB_GALERAPORTS QV_DB_MARIASOCKET ODBCSYSINI ODBCINSTINI ODBCINI \
    QV_TEST_DSNS
  return 0
}

# One server stopped or started again on its port, its data kept.
_qv_db_one() {
  if [ -z "${QV_DB_DIR:-}" ] || [ ! -d "$QV_DB_DIR" ]; then
    _qv_log "$1: the test databases are not started"
    return 1
  fi
  case "$1" in
    stop-pg) _qv_pg_down "$QV_DB_DIR" || true ;;
    start-pg) _qv_pg_up "$QV_DB_DIR" "$QV_DB_PGPORT" ;;
    restart-pg) _qv_pg_down "$QV_DB_DIR" || true; _qv_pg_up "$QV_DB_DIR" "$QV_DB_PGPORT" ;;
    stop-maria) _qv_maria_down "$QV_DB_DIR" || true ;;
    start-maria) _qv_maria_up "$QV_DB_DIR" "$QV_DB_MARIAPORT" ;;
    restart-maria) _qv_maria_down "$QV_DB_DIR" || true; _qv_maria_up "$QV_DB_DIR" "$QV_DB_MARIAPORT" ;;
  esac
}

# shellcheck source=servers.sh
if ! source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"; then
  echo "databases.sh: servers.sh is missing beside it" >&2
  false
else
  case "${1:-}" in
    start) _qv_db_start ;;
    stop) _qv_db_stop ;;
    stop-pg | start-pg | restart-pg | stop-maria | start-maria | restart-maria) _qv_db_one "$1" ;;
    *)
      _qv_log "usage: source tests/support/databases.sh start|stop, or" \
        "bash tests/support/databases.sh stop-pg|start-pg|restart-pg|stop-maria|start-maria|restart-maria"
      false
      ;;
  esac
fi
