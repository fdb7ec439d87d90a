# shellcheck shell=bash
# The test database servers' start-up, in one place: a PostgreSQL or MariaDB
# server in a folder of its own, on a free loopback port, with the test
# database and user, and the DSN sections that reach it. Sourced by
# databases.sh (the shared servers) and private_server.sh (one test's own), so
# that every test meets the same server settings and driver options.
#
# A server lives in DIR/pg or DIR/maria, its set-up logs beside that in DIR.
# This file is sourced into the caller's shell: it only defines functions,
# all private (_qv_), and none of them exits. Messages name _qv_log_name.

_qv_log() { echo "${_qv_log_name:-servers.sh}: $*" >&2; }

_qv_pgbin=/usr/lib/postgresql/15/bin

# Runs a server tool as the owner of its files: initdb and mariadbd refuse root.
_qv_as() {
  local owner=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$owner" -- "$@"
  else
    "$@"
  fi
}

# The folder of a server, which only its owner may enter.
_qv_server_dir() {
  local dir=$1 owner=$2
  mkdir "$dir" || return 1
  if [ "$(id -u)" -eq 0 ]; then chown "$owner": "$dir" || return 1; fi
  chmod 700 "$dir"
}

_qv_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Below Linux's ephemeral ports (32768 up): a port a stopped server will
# take again is never lent meanwhile to an outgoing connection.
_qv_free_port() {
  local port
  while :; do
    port=$((10000 + RANDOM % 22000))
    _qv_port_free "$port" && { echo "$port"; return 0; }
  done
}

# Starts a server with "UP DIR PORT" on a free port and sets _qv_port. A port
# found free can still be taken before the server binds it (by a test running
# beside this one), so a failed start tries another.
_qv_up_on_free_port() {
  local up=$1 dir=$2 port
  for _ in 1 2 3 4 5; do
    port=$(_qv_free_port)
    if "$up" "$dir" "$port"; then
      _qv_port=$port
      return 0
    fi
  done
  return 1
}

# An odbc.ini section: _qv_dsn NAME ATTRIBUTE=VALUE...
_qv_dsn() {
  printf '[%s]\n' "$1"
  shift
  printf '%s\n' "$@" ""
}

# --- PostgreSQL ---------------------------------------------------------

_qv_pg_up() {
  local dir=$1 port=$2
  # A throwaway server: durability is of no use, speed is.
  _qv_as postgres "$_qv_pgbin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/pg -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >>"$dir/pg_ctl.log" 2>&1
}

# "fast" shuts the server down; "immediate" ends it as a crash would.
_qv_pg_down() {
  local dir=$1 mode=${2:-fast}
  [ -d "$dir/pg/data" ] || return 0
  _qv_as postgres "$_qv_pgbin/pg_ctl" -D "$dir/pg/data" -m "$mode" -w -t 60 stop \
    >>"$dir/pg_ctl.log" 2>&1
}

# Sets _qv_port.
_qv_pg_start() {
  local dir=$1
  _qv_server_dir "$dir/pg" postgres || return 1
  # C collation: keys compare exactly, byte for byte.
  if ! _qv_as postgres "$_qv_pgbin/initdb" -D "$dir/pg/data" -U qvtest --auth=trust --no-sync \
      --encoding=UTF8 --locale=C >"$dir/initdb.log" 2>&1; then
    _qv_log "initdb failed:"; cat "$dir/initdb.log" >&2
    return 1
  fi
  if ! _qv_up_on_free_port _qv_pg_up "$dir"; then
    _qv_log "PostgreSQL did not start:"; cat "$dir/pg/server.log" >&2
    return 1
  fi
  if ! "$_qv_pgbin/createdb" -h 127.0.0.1 -p "$_qv_port" -U qvtest qvtest \
      >"$dir/createdb.log" 2>&1; then
    _qv_log "createdb failed:"; cat "$dir/createdb.log" >&2
    return 1
  fi
}

# Protocol=7.4-2: a failed statement inside a transaction is rolled back on
# its own and the transaction goes on, as in SQLite.
_qv_pg_dsn() {
  _qv_dsn "$1" "Description=Quorvane test database (PostgreSQL)" "Driver=PostgreSQL Unicode" \
    Servername=127.0.0.1 "Port=$2" Database=qvtest Username=qvtest Protocol=7.4-2 CommLog=0 Debug=0
}

# --- MariaDB ------------------------------------------------------------

# The server's own option file: nothing of the system's configuration is read.
_qv_maria_options() {
  local dir=$1 port=$2
  cat >"$dir/maria/my.cnf" <<EOF
[mariadbd]
datadir=$dir/maria/data
socket=$dir/maria/mariadbd.sock
pid-file=$dir/maria/mariadbd.pid
log-error=$dir/maria/server.log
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
socket=$dir/maria/mariadbd.sock
EOF
  # A node of a cluster keeps its replication settings beside the options.
  if [ -f "$dir/maria/wsrep.cnf" ]; then
    echo "!include $dir/maria/wsrep.cnf" >>"$dir/maria/my.cnf"
  fi
}

_qv_maria_up() {
  local dir=$1 port=$2 i server
  _qv_maria_options "$dir" "$port" || return 1
  rm -f "$dir/maria/mariadbd.pid"
  # In a session of its own: the server outlives the shell that started it.
  # The first node of a cluster starts it; every later start joins it.
  local args=()
  [ -f "$dir/maria/new-cluster" ] && args=(--wsrep-new-cluster)
  _qv_as mysql setsid /usr/sbin/mariadbd --defaults-file="$dir/maria/my.cnf" "${args[@]}" \
    </dev/null >>"$dir/maria-console.log" 2>&1 &
  server=$!
  for i in $(seq 1 600); do
    if mariadb-admin --defaults-file="$dir/maria/my.cnf" --connect-timeout=2 ping \
        >/dev/null 2>&1; then
      return 0
    fi
    # Gone: the port was taken, or the server refused to start.
    kill -0 "$server" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# "fast" shuts the server down; "immediate" kills it, as a crash would. A
# server that does not finish its shutdown in time is killed.
_qv_maria_down() {
  local dir=$1 mode=${2:-fast} pid i signal=TERM
  pid=$(cat "$dir/maria/mariadbd.pid" 2>/dev/null) || return 0
  [ -n "$pid" ] || return 0
  [ "$mode" = immediate ] && signal=KILL
  kill -"$signal" "$pid" 2>/dev/null || { rm -f "$dir/maria/mariadbd.pid"; return 0; }
  for i in $(seq 1 400); do
    # The pid file goes with the server, lest a later stop signal another
    # process that got its number.
    kill -0 "$pid" 2>/dev/null || { rm -f "$dir/maria/mariadbd.pid"; return 0; }
    [ "$i" -eq 300 ] && kill -KILL "$pid" 2>/dev/null
    sleep 0.1
  done
  return 1
}

# Sets _qv_port.
_qv_maria_start() {
  _qv_server_dir "$1/maria" mysql || return 1
  _qv_maria_setup "$1"
}

# A new server in DIR/maria, which exists: data folder, start, test user.
_qv_maria_setup() {
  local dir=$1
  _qv_maria_options "$dir" 0 || return 1
  # The administrator logs in through the socket as the system user that
  # owns the server (root, or the user running the tests); the tests log in
  # as qvtest, from the loopback only.
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=mysql)
  if ! mariadb-install-db --defaults-file="$dir/maria/my.cnf" "${user_opt[@]}" \
      --auth-root-authentication-method=socket --skip-test-db \
      >"$dir/maria-install.log" 2>&1; then
    _qv_log "mariadb-install-db failed:"; cat "$dir/maria-install.log" >&2
    return 1
  fi
  if ! _qv_up_on_free_port _qv_maria_up "$dir"; then
    _qv_log "MariaDB did not start:"; tail -20 "$dir/maria/server.log" >&2
    return 1
  fi
  if ! mariadb --defaults-file="$dir/maria/my.cnf" >"$dir/maria-setup.log" 2>&1 <<EOF
CREATE DATABASE qvtest CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE USER 'qvtest'@'127.0.0.1';
CREATE USER 'qvtest'@'localhost';
GRANT ALL ON qvtest.* TO 'qvtest'@'127.0.0.1';
GRANT ALL ON qvtest.* TO 'qvtest'@'localhost';
EOF
  then
    _qv_log "the MariaDB test user was not made:"; cat "$dir/maria-setup.log" >&2
    return 1
  fi
}

# No OPTION flags, so a zero-row UPDATE counts changed rows, not found ones,
# as any MariaDB data source a user sets up does unless told otherwise; the
# driver tells the two cases apart itself.
_qv_maria_dsn() {
  _qv_dsn "$1" "Description=Quorvane test database (MariaDB)" "Driver=MariaDB Unicode" \
    Server=127.0.0.1 "Port=$2" Database=qvtest User=qvtest CharacterSet=utf8mb4
}

# --- A MariaDB Galera cluster of three nodes -----------------------------

# Node N of a cluster lives in DIR/galeraN as a MariaDB server of its own
# (DIR/galeraN/maria), its replication settings in wsrep.cnf. The group,
# state-transfer and incremental-transfer ports are chosen here once; the
# client port as for a single server.
_qv_galera_node_options() {
  local node=$1 group=$2 ist=$3 sst=$4 peers=$5
  cat >"$node/maria/wsrep.cnf" <<EOF
[mariadbd]
wsrep_on=ON
wsrep_provider=/usr/lib/galera/libgalera_smm.so
wsrep_cluster_name=qvtest
wsrep_cluster_address=gcomm://$peers
wsrep_node_address=127.0.0.1
wsrep_provider_options="base_host=127.0.0.1;base_port=$group;ist.recv_addr=127.0.0.1:$ist;gcache.size=64M"
wsrep_sst_method=rsync
wsrep_sst_receive_address=127.0.0.1:$sst
binlog_format=ROW
default_storage_engine=InnoDB
innodb_autoinc_lock_mode=2
# The tests make triggers as the test user, which replication would otherwise refuse.
log_bin_trust_function_creators=1
EOF
}

_qv_galera_synced() {
  local node=$1 i state
  for i in $(seq 1 600); do
    state=$(mariadb --defaults-file="$node/maria/my.cnf" -N -B \
      -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)
    [ "$state" = Synced ] && return 0
    sleep 0.1
  done
  return 1
}

# A node's status variable, as the node itself reports it.
_qv_galera_status() {
  mariadb --defaults-file="$1/maria/my.cnf" -N -B -e "SHOW STATUS LIKE '$2'" 2>/dev/null | cut -f2
}

# The node cut off from its group (as by a network partition) until it is
# alone and out of the primary component.
_qv_galera_isolate() {
  local node=$1 i
  mariadb --defaults-file="$node/maria/my.cnf" \
    -e "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'" || return 1
  for i in $(seq 1 300); do
    [ "$(_qv_galera_status "$node" wsrep_cluster_status)" = non-Primary ] && return 0
    sleep 0.1
  done
  _qv_log "$node stayed in the primary component"
  return 1
}

# Back in its group, until it has caught up and the cluster has three nodes.
_qv_galera_rejoin() {
  local node=$1 i
  mariadb --defaults-file="$node/maria/my.cnf" \
    -e "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'" || return 1
  for i in $(seq 1 600); do
    [ "$(_qv_galera_status "$node" wsrep_local_state_comment)" = Synced ] &&
      [ "$(_qv_galera_status "$node" wsrep_cluster_size)" = 3 ] && return 0
    sleep 0.1
  done
  _qv_log "$node did not rejoin its cluster"
  return 1
}

# Node 1 again on its port, joining the nodes that went on without it.
_qv_galera_up() {
  _qv_maria_up "$1/galera1" "$2" && _qv_galera_synced "$1/galera1"
}

# Starts three synced nodes; sets _qv_galera_ports to their client ports,
# and _qv_port to the first's.
# The test database and user are made on the first node and reach the
# others as they join. A port found free can be taken before a node binds
# it: a failed start begins again on other ports.
_qv_galera_start() {
  local dir=$1 try n
  for try in 1 2 3 4 5; do
    _qv_galera_try "$dir" && return 0
    _qv_galera_down "$dir" immediate
    for n in 1 2 3; do
      [ -d "$dir/galera$n" ] && mv "$dir/galera$n" "$dir/galera$n.failed-$try"
    done
  done
  return 1
}

# Distinct free ports, one a line.
_qv_free_ports() {
  local count=$1 picked=() port
  while [ ${#picked[@]} -lt "$count" ]; do
    port=$(_qv_free_port)
    [[ " ${picked[*]} " == *" $port "* ]] || picked+=("$port")
  done
  printf '%s\n' "${picked[@]}"
}

_qv_galera_try() {
  local dir=$1 n node peers="" groups=() ists=() ssts=() ports=() free
  mapfile -t free < <(_qv_free_ports 9)
  for n in 1 2 3; do
    groups+=("${free[n-1]}"); ists+=("${free[n+2]}"); ssts+=("${free[n+5]}")
    peers+="${peers:+,}127.0.0.1:${groups[n-1]}"
  done
  for n in 1 2 3; do
    node=$dir/galera$n
    mkdir -p "$node" && chmod 755 "$node" || return 1
    _qv_server_dir "$node/maria" mysql || return 1
    _qv_galera_node_options "$node" "${groups[n-1]}" "${ists[n-1]}" "${ssts[n-1]}" "$peers" ||
      return 1
    if [ "$n" -eq 1 ]; then
      : >"$node/maria/new-cluster"
      _qv_maria_setup "$node" || return 1
      rm -f "$node/maria/new-cluster"
    else
      # An empty data folder: the node receives the first node's by transfer.
      _qv_as mysql mkdir "$node/maria/data" || return 1
      if ! _qv_up_on_free_port _qv_maria_up "$node"; then
        _qv_log "Galera node $n did not start:"; tail -20 "$node/maria/server.log" >&2
        return 1
      fi
    fi
    if ! _qv_galera_synced "$node"; then
      _qv_log "Galera node $n did not reach Synced:"; tail -20 "$node/maria/server.log" >&2
      return 1
    fi
    echo "$_qv_port" >"$node/port"
    ports+=("$_qv_port")
  done
  _qv_galera_ports="${ports[*]}"
  _qv_port=${ports[0]}
}

# Every node; with "node1", only the first goes away and the others go on.
_qv_galera_down() {
  local dir=$1 mode=${2:-fast} nodes=(3 2 1) n
  [ "${3:-}" = node1 ] && nodes=(1)
  for n in "${nodes[@]}"; do
    [ -d "$dir/galera$n" ] && _qv_maria_down "$dir/galera$n" "$mode"
  done
  return 0
}
