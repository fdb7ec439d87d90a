# Test databases: a private PostgreSQL server, a private MariaDB server and a
# SQLite file, reachable through unixODBC under DSNs that live in a private
# odbc.ini. Both servers run from one temporary folder, on free loopback
# ports, and stop with it; no system service is used or started.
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
# test can act as a second station with a connection of its own.
# This file is sourced: it must not exit, and it keeps its helpers private.

_qv_db_log() { echo "databases.sh: $*" >&2; }

_qv_db_pgbin=/usr/lib/postgresql/15/bin

# Runs a server tool as the owner of its files: initdb and mariadbd refuse root.
_qv_db_as() {
  local owner=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$owner" -- "$@"
  else
    "$@"
  fi
}

_qv_db_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

_qv_db_free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    _qv_db_port_free "$port" && { echo "$port"; return 0; }
  done
}

# --- PostgreSQL ---------------------------------------------------------

_qv_pg_up() {
  local base=$1 port=$2
  # A throwaway server: durability is of no use, speed is.
  _qv_db_as postgres "$_qv_db_pgbin/pg_ctl" -D "$base/pg/data" -l "$base/pg/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $base/pg -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >"$base/pg_ctl.log" 2>&1
}

_qv_pg_down() {
  local base=${QV_DB_DIR:-}
  [ -n "$base" ] && [ -d "$base/pg/data" ] || return 0
  _qv_db_as postgres "$_qv_db_pgbin/pg_ctl" -D "$base/pg/data" -m fast -w stop \
    >/dev/null 2>&1 || true
}

# Sets _qv_pg_port.
_qv_pg_start() {
  local base=$1 tries=0 port
  mkdir "$base/pg" || return 1
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$base/pg"; fi
  chmod 700 "$base/pg"
  # C collation: keys compare exactly, byte for byte.
  if ! _qv_db_as postgres "$_qv_db_pgbin/initdb" -D "$base/pg/data" -U qvtest --auth=trust \
      --encoding=UTF8 --locale=C >"$base/initdb.log" 2>&1; then
    _qv_db_log "initdb failed:"; cat "$base/initdb.log" >&2
    return 1
  fi
  while :; do
    tries=$((tries + 1))
    port=$(_qv_db_free_port)
    _qv_pg_up "$base" "$port" && break
    if [ "$tries" -ge 5 ]; then
      _qv_db_log "PostgreSQL did not start:"; cat "$base/pg/server.log" >&2
      return 1
    fi
  done
  if ! "$_qv_db_pgbin/createdb" -h 127.0.0.1 -p "$port" -U qvtest qvtest >"$base/createdb.log" 2>&1; then
    _qv_db_log "createdb failed:"; cat "$base/createdb.log" >&2
    return 1
  fi
  _qv_pg_port=$port
}

# --- MariaDB ------------------------------------------------------------

# The server's own option file: nothing of the system's configuration is read.
_qv_maria_options() {
  local base=$1 port=$2
  cat >"$base/maria/my.cnf" <<EOF
[mariadbd]
datadir=$base/maria/data
socket=$base/maria/mariadbd.sock
pid-file=$base/maria/mariadbd.pid
log-error=$base/maria/server.log
port=$port
bind-address=127.0.0.1
skip-name-resolve
# Keys compare byte for byte, as in the other two; trailing blanks do not count.
character-set-server=utf8mb4
collation-server=utf8mb4_bin
sql-mode=STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION
# A throwaway server: durability is of no use, speed is.
innodb_flush_log_at_trx_commit=0
innodb_doublewrite=0
innodb_buffer_pool_size=256M
innodb_log_file_size=128M
skip-log-bin
sync_frm=0
performance_schema=OFF

[client]
socket=$base/maria/mariadbd.sock
EOF
}

_qv_maria_up() {
  local base=$1 i server
  rm -f "$base/maria/mariadbd.pid"
  # In a session of its own: the server outlives the shell that started it.
  _qv_db_as mysql setsid /usr/sbin/mariadbd --defaults-file="$base/maria/my.cnf" \
    </dev/null >>"$base/maria-console.log" 2>&1 &
  server=$!
  for i in $(seq 1 600); do
    if mariadb-admin --defaults-file="$base/maria/my.cnf" --connect-timeout=2 ping \
        >/dev/null 2>&1; then
      return 0
    fi
    # Gone: the port was taken, or the server refused to start.
    kill -0 "$server" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

_qv_maria_down() {
  local base=${QV_DB_DIR:-} pid i
  [ -n "$base" ] && [ -f "$base/maria/my.cnf" ] || return 0
  pid=$(cat "$base/maria/mariadbd.pid" 2>/dev/null) || return 0
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Sets _qv_maria_port.
_qv_maria_start() {
  local base=$1 tries=0 port owner=mysql
  [ "$(id -u)" -eq 0 ] || owner=$(id -un)
  mkdir "$base/maria" || return 1
  if [ "$(id -u)" -eq 0 ]; then chown mysql: "$base/maria"; fi
  chmod 700 "$base/maria"
  _qv_maria_options "$base" 0
  # The administrator logs in through the socket as the system user that
  # owns the server (root, or the user running the tests); the tests log in
  # as qvtest, from the loopback only.
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=mysql)
  if ! mariadb-install-db --defaults-file="$base/maria/my.cnf" "${user_opt[@]}" \
      --auth-root-authentication-method=socket --skip-test-db \
      >"$base/maria-install.log" 2>&1; then
    _qv_db_log "mariadb-install-db failed:"; cat "$base/maria-install.log" >&2
    return 1
  fi
  while :; do
    tries=$((tries + 1))
    port=$(_qv_db_free_port)
    _qv_maria_options "$base" "$port"
    _qv_maria_up "$base" && break
    if [ "$tries" -ge 5 ]; then
      _qv_db_log "MariaDB did not start:"; tail -20 "$base/maria/server.log" >&2
      return 1
    fi
  done
  if ! mariadb --defaults-file="$base/maria/my.cnf" >"$base/maria-setup.log" 2>&1 <<EOF
CREATE DATABASE qvtest CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE USER 'qvtest'@'127.0.0.1';
CREATE USER 'qvtest'@'localhost';
GRANT ALL ON qvtest.* TO 'qvtest'@'127.0.0.1';
GRANT ALL ON qvtest.* TO 'qvtest'@'localhost';
EOF
  then
    _qv_db_log "the MariaDB test user was not made:"; cat "$base/maria-setup.log" >&2
    return 1
  fi
  _qv_maria_port=$port
}

# --- both, and the DSNs -------------------------------------------------

_qv_db_inis() {
  local base=$1 pgport=$2 mariaport=$3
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

  # Protocol=7.4-2: a failed statement inside a transaction is rolled back on
  # its own and the transaction goes on, as in SQLite.
  # MariaDB: no OPTION flags, so a zero-row UPDATE counts changed rows, not
  # found ones, as any MariaDB data source a user sets up does unless told
  # otherwise; the driver tells the two cases apart itself.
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
Port=$pgport
Database=qvtest
Username=qvtest
Protocol=7.4-2
CommLog=0
Debug=0

EOF
  done
  for name in QvTestMaria QvTestMaria2; do
    cat >>"$base/odbc.ini" <<EOF
[$name]
Description=Quorvane test database (MariaDB)
Driver=MariaDB Unicode
Server=127.0.0.1
Port=$mariaport
Database=qvtest
User=qvtest
CharacterSet=utf8mb4

EOF
  done
}

_qv_db_start() {
  local base _qv_pg_port _qv_maria_port
  if [ -n "${QV_DB_DIR:-}" ] && [ -d "$QV_DB_DIR" ]; then
    _qv_db_log "already started in $QV_DB_DIR"
    return 0
  fi
  base=$(mktemp -d "${TMPDIR:-/tmp}/qv-db.XXXXXX") || return 1
  chmod 755 "$base"
  # Known before the servers start, so that a failed start stops what did.
  export QV_DB_DIR="$base"
  if ! _qv_pg_start "$base" || ! _qv_maria_start "$base" ||
     ! _qv_db_inis "$base" "$_qv_pg_port" "$_qv_maria_port"; then
    _qv_db_stop
    return 1
  fi
  export QV_DB_PGPORT="$_qv_pg_port"
  export QV_DB_MARIAPORT="$_qv_maria_port"
  export QV_DB_MARIASOCKET="$base/maria/mariadbd.sock"
  export ODBCSYSINI="$base/sys"
  export ODBCINSTINI=odbcinst.ini
  export ODBCINI="$base/odbc.ini"
  export QV_TEST_DSNS="QvTestSqlite QvTestPg QvTestMaria"
  _qv_db_log "PostgreSQL on 127.0.0.1:$_qv_pg_port, MariaDB on 127.0.0.1:$_qv_maria_port, files in $base"
}

_qv_db_stop() {
  local base="${QV_DB_DIR:-}"
  [ -n "$base" ] || return 0
  _qv_pg_down
  _qv_maria_down
  case "$base" in
    */qv-db.*) rm -rf "$base" ;;
  esac
  unset QV_DB_DIR QV_DB_PGPORT QV_DB_MARIAPORT QV_DB_MARIASOCKET ODBCSYSINI ODBCINSTINI ODBCINI \
    QV_TEST_DSNS
  return 0
}

# One server stopped or started again on its port, its data kept.
_qv_db_one() {
  if [ -z "${QV_DB_DIR:-}" ] || [ ! -d "$QV_DB_DIR" ]; then
    _qv_db_log "$1: the test databases are not started"
    return 1
  fi
  case "$1" in
    stop-pg) _qv_pg_down ;;
    start-pg) _qv_pg_up "$QV_DB_DIR" "$QV_DB_PGPORT" ;;
    restart-pg) _qv_pg_down && _qv_pg_up "$QV_DB_DIR" "$QV_DB_PGPORT" ;;
    stop-maria) _qv_maria_down ;;
    start-maria) _qv_maria_up "$QV_DB_DIR" ;;
    restart-maria) _qv_maria_down && _qv_maria_up "$QV_DB_DIR" ;;
  esac
}

case "${1:-}" in
  start) _qv_db_start ;;
  stop) _qv_db_stop ;;
  stop-pg | start-pg | restart-pg | stop-maria | start-maria | restart-maria) _qv_db_one "$1" ;;
  *)
    _qv_db_log "usage: source tests/support/databases.sh start|stop, or" \
      "bash tests/support/databases.sh stop-pg|start-pg|restart-pg|stop-maria|start-maria|restart-maria"
    false
    ;;
esac
