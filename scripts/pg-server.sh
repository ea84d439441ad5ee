#!/usr/bin/env bash
# A private PostgreSQL server for the tests: its own data folder, a Unix socket in its
# own folder, no TCP port and no system service.
#
#   pg-server.sh start STATE_DIR   starts it and writes STATE_DIR/connection
#   pg-server.sh stop STATE_DIR    stops it and removes its files
#
# STATE_DIR/connection holds one libpq connection string (host=<socket folder>
# port=<n> user=<name> dbname=postgres). The server refuses to run as root, so as root
# it runs as the `postgres` account the Debian package creates.
#
# Without a server binary, `start` says so and exits 0 (the tests then skip the server
# run, each with a message), unless CASELORE_REQUIRE_POSTGRES=1, when it fails.
set -euo pipefail

action=${1:-}
state=${2:-}
if [ -z "$action" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 64
fi
mkdir -p "$state"
state=$(cd "$state" && pwd)

find_bin() {
  local dir
  if command -v pg_config >/dev/null 2>&1; then
    dir=$(pg_config --bindir)
    [ -x "$dir/pg_ctl" ] && [ -x "$dir/initdb" ] && { echo "$dir"; return; }
  fi
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$dir/pg_ctl" ] && [ -x "$dir/initdb" ] && { echo "$dir"; return; }
  done
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$action" in
start)
  # A server left by an earlier run that was killed goes first.
  [ -f "$state/root" ] && bash "$0" stop "$state"
  rm -f "$state/connection" "$state/skipped"
  bin=$(find_bin || true)
  if [ -z "$bin" ]; then
    msg="PostgreSQL server not found (initdb/pg_ctl): the tests run on SQLite only"
    if [ "${CASELORE_REQUIRE_POSTGRES:-0}" = 1 ]; then
      echo "$msg, but CASELORE_REQUIRE_POSTGRES=1" >&2
      exit 1
    fi
    echo "$msg" | tee "$state/skipped"
    exit 0
  fi
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "running as root and there is no postgres account to run the server as" >&2
    exit 1
  fi
  # The server's folders live under /tmp: the account it runs as must reach them, and a
  # socket path must stay short.
  root=$(mktemp -d /tmp/caselore-pg.XXXXXX)
  chmod 755 "$root"
  mkdir -p "$root/data" "$root/socket" "$root/log"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$root/data" "$root/socket" "$root/log"
    user=postgres
  else
    user=$(id -un)
  fi
  chmod 700 "$root/data"
  echo "$root" > "$state/root"
  as_owner "$bin/initdb" -D "$root/data" -U "$user" -A trust -E UTF8 --locale=C.UTF-8 >"$state/initdb.log" 2>&1 \
    || { cat "$state/initdb.log" >&2; exit 1; }
  # The server's own authentication, as at a site: the tests' administrative account
  # by trust over the private socket, every other role by its SCRAM password.
  printf 'local all %s trust\nlocal all all scram-sha-256\n' "$user" > "$root/pg_hba.conf"
  as_owner cp "$root/pg_hba.conf" "$root/data/pg_hba.conf"
  rm -f "$root/pg_hba.conf"
  port=5433
  as_owner "$bin/pg_ctl" -D "$root/data" -l "$root/log/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$root/socket' -p $port -c max_connections=200 -c fsync=off" \
    start >"$state/pg_ctl.log" 2>&1 || { cat "$state/pg_ctl.log" "$root/log/server.log" >&2 2>/dev/null; exit 1; }
  echo "host=$root/socket port=$port user=$user dbname=postgres" > "$state/connection"
  echo "PostgreSQL $("$bin/postgres" --version | awk '{print $3}') started: $(cat "$state/connection")"
  ;;
stop)
  if [ -f "$state/root" ]; then
    root=$(cat "$state/root")
    bin=$(find_bin || true)
    if [ -n "$bin" ] && [ -d "$root/data" ]; then
      as_owner "$bin/pg_ctl" -D "$root/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$root"
  fi
  rm -f "$state/root" "$state/connection"
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 64
  ;;
esac
