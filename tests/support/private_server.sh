#!/bin/bash
# A throwaway database server of one test's own, which the test stops and
# starts again at will without touching the shared test servers of
# databases.sh or any test running beside it. It is set up as those are
# (servers.sh): the same server settings, test user and DSN attributes, so
# that the driver runs as in every other test.
#
#   private_server.sh start pg|maria|galera DIR  server files in DIR; DSNs in DIR/odbc.ini
#   private_server.sh stop DIR [fast|immediate]
#   private_server.sh restart DIR         again, on the same port and data folder
#   private_server.sh remove DIR          stops it and removes DIR
#   private_server.sh isolate DIR         a cluster's first node cut off from the others
#   private_server.sh rejoin DIR          and back among them, synced
#
# A galera server is a cluster of three nodes, of which stop and restart take
# the first away and back while the other two go on. Isolated, the first
# node keeps running and its sessions stay, but it is alone, without quorum,
# while the other two go on as the cluster.
# The DSNs are QvPrivatePg (or QvPrivateMaria, QvPrivateGalera) and its twin
# with the suffix "2" (a second station, on the cluster's second node); they use the drivers of the odbcinst.ini that
# databases.sh wrote (ODBCSYSINI). The kind of server and its port are kept
# in DIR/kind and DIR/port, so that the other commands need only DIR.
set -u

# shellcheck source=servers.sh
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh" || exit 1
_qv_log_name=private_server.sh

start() {
  local kind=$1 dir=$2 dsn=$3 name
  mkdir -p "$dir" || return 1
  # The servers run as users of their own, which must reach their folders.
  chmod 755 "$dir"
  # Written first, so that a start that fails half-way can be stopped.
  echo "$kind" >"$dir/kind"
  "_qv_${kind}_start" "$dir" || return 1
  echo "$_qv_port" >"$dir/port"
  : >"$dir/odbc.ini"
  if [ "$kind" = galera ]; then
    # The second station works on the second node.
    local ports=($_qv_galera_ports)
    _qv_maria_dsn "$dsn" "${ports[0]}" >>"$dir/odbc.ini"
    _qv_maria_dsn "${dsn}2" "${ports[1]}" >>"$dir/odbc.ini"
    return 0
  fi
  for name in "$dsn" "${dsn}2"; do
    "_qv_${kind}_dsn" "$name" "$_qv_port" >>"$dir/odbc.ini"
  done
}

cmd=${1:-}
case "$cmd" in
  start)
    kind=${2:-}; dir=${3:-}
    [ -n "$dir" ] || { _qv_log "usage: start pg|maria|galera DIR"; exit 2; }
    case "$kind" in
      pg) dsn=QvPrivatePg ;;
      maria) dsn=QvPrivateMaria ;;
      galera) dsn=QvPrivateGalera ;;
      *) _qv_log "unknown kind of server: $kind"; exit 2 ;;
    esac
    if ! start "$kind" "$dir" "$dsn"; then
      # Nothing left running behind a failed start.
      "_qv_${kind}_down" "$dir" immediate >/dev/null 2>&1
      exit 1
    fi ;;
  isolate | rejoin)
    dir=${2:-}
    [ -n "$dir" ] && [ "$(cat "$dir/kind" 2>/dev/null)" = galera ] ||
      { _qv_log "no private cluster in '$dir'"; exit 2; }
    "_qv_galera_$cmd" "$dir/galera1" ;;
  stop | restart | remove)
    dir=${2:-}
    [ -n "$dir" ] && [ -f "$dir/kind" ] || { _qv_log "no private server in '$dir'"; exit 2; }
    kind=$(cat "$dir/kind")
    case "$kind" in
      pg | maria | galera) ;;
      *) _qv_log "unknown kind of server in '$dir': $kind"; exit 2 ;;
    esac
    case "$cmd" in
      # A cluster loses its first node; the other two go on.
      stop) "_qv_${kind}_down" "$dir" "${3:-fast}" node1 ;;
      restart) "_qv_${kind}_up" "$dir" "$(cat "$dir/port")" ;;
      remove) "_qv_${kind}_down" "$dir" immediate; rm -rf "$dir" ;;
    esac ;;
  *) _qv_log "usage: start pg|maria|galera DIR | stop DIR [fast|immediate] | restart DIR | remove DIR | isolate DIR | rejoin DIR"; exit 2 ;;
esac
