#!/usr/bin/env bash
# A throwaway MariaDB server for the tests and the factory demo, run as the calling user
# (root or not): loopback only, its own data folder, socket and free port, one database,
# an administrator account of its own and one user for the program, both with passwords.
#   scripts/test-mariadb.sh start DIR   starts it in DIR (made if missing), loads
#                                       factory/schema.sql and writes DIR/env
#                                       (MYRK5_TEST_DB_HOST/PORT/NAME/USER/PASSWORD/SOCKET,
#                                       MYRK5_TEST_DB_ADMIN_USER/ADMIN_PASSWORD) and
#                                       DIR/client.cnf (mariadb --defaults-file=DIR/client.cnf
#                                       connects as the administrator)
#   scripts/test-mariadb.sh stop DIR    stops it; the caller removes DIR
#   scripts/test-mariadb.sh restart DIR starts a stopped one again, same data and port
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:?start|stop}"
dir="${2:?data folder}"
sock="$dir/mysqld.sock"

if [ "$cmd" = stop ]; then
  for f in "$dir/mysqld.pid" "$dir/server.pid"; do
    [ -f "$f" ] || continue
    pid="$(cat "$f")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  exit 0
fi

# The server and the installer live in sbin or libexec, which an ordinary user's PATH lacks.
find_program() {
  local name
  for name in "$@"; do
    command -v "$name" 2>/dev/null && return 0
    for d in /usr/sbin /usr/libexec /usr/local/sbin /usr/local/libexec; do
      [ -x "$d/$name" ] && { echo "$d/$name"; return 0; }
    done
  done
  return 1
}
server="$(find_program mariadbd mysqld)" || {
  echo "test-mariadb: no MariaDB server (mariadbd) on the PATH, in /usr/sbin or in /usr/libexec;" \
    "install the mariadb-server package" >&2
  exit 1
}
installer="$(find_program mariadb-install-db mysql_install_db)" || {
  echo "test-mariadb: no mariadb-install-db; install the mariadb-server package" >&2
  exit 1
}
command -v mariadb >/dev/null || { echo "test-mariadb: no mariadb client; install mariadb-client" >&2; exit 1; }

umask 077
mkdir -p "$dir/data" "$dir/tmp"
user="$(id -un)"
# serve [--init-file=FILE]: starts the server on $port and waits until it answers.
serve() {
  "$server" --no-defaults --user="$user" --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$sock" --port="$port" \
    --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" "$@" \
    --innodb-buffer-pool-size=32M --skip-log-bin >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  started=""
  for _ in $(seq 1 300); do
    "${client[@]}" -e 'SELECT 1' >/dev/null 2>"$dir/client.log" && { started=1; break; }
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
    sleep 0.1
  done
}
if [ "$cmd" = restart ]; then
  port="$(sed -n 's/^MYRK5_TEST_DB_PORT=//p' "$dir/env")"
  client=(mariadb --defaults-file="$dir/client.cnf")
  serve
  [ -n "$started" ] || { echo "test-mariadb: the server did not start again" >&2; tail -n 20 "$dir/error.log" >&2; exit 1; }
  exit 0
fi
# Each server keeps its temporary tables in its own folder: servers set up side by
# side in the shared /tmp can remove each other's files and fail the set-up.
if ! "$installer" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$user" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1; then
  echo "test-mariadb: $installer failed:" >&2
  tail -n 20 "$dir/install.log" >&2
  exit 1
fi
port=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 40000))
  (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { port=$p; break; }
done
[ -n "$port" ] || { echo "test-mariadb: no free port" >&2; exit 1; }

secret() { echo "t$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"; }
admin=myrk5admin adminpass="$(secret)" pass="$(secret)"
# The accounts exist from the first moment the server listens: no one connects as root,
# which only the system's root could do through socket authentication.
cat >"$dir/init.sql" <<SQL
CREATE USER '$admin'@'localhost' IDENTIFIED BY '$adminpass';
CREATE USER '$admin'@'127.0.0.1' IDENTIFIED BY '$adminpass';
GRANT ALL ON *.* TO '$admin'@'localhost' WITH GRANT OPTION;
GRANT ALL ON *.* TO '$admin'@'127.0.0.1' WITH GRANT OPTION;
SQL
cat >"$dir/client.cnf" <<CNF
[client]
user=$admin
password=$adminpass
protocol=socket
socket=$sock
CNF
client=(mariadb --defaults-file="$dir/client.cnf")

serve --init-file="$dir/init.sql"
rm -f "$dir/init.sql"
if [ -z "$started" ]; then
  echo "test-mariadb: the server did not start ($server):" >&2
  for f in "$dir/error.log" "$dir/server.log" "$dir/client.log"; do
    [ -s "$f" ] && tail -n 20 "$f" >&2
  done
  "$0" stop "$dir"
  exit 1
fi
"${client[@]}" <<SQL
CREATE DATABASE myrk5test CHARACTER SET utf8mb4;
CREATE USER 'myrk5'@'127.0.0.1' IDENTIFIED BY '$pass';
CREATE USER 'myrk5'@'localhost' IDENTIFIED BY '$pass';
GRANT ALL ON myrk5test.* TO 'myrk5'@'127.0.0.1';
GRANT ALL ON myrk5test.* TO 'myrk5'@'localhost';
SQL
"${client[@]}" myrk5test <"$here/factory/schema.sql"
cat >"$dir/env" <<ENV
MYRK5_TEST_DB_HOST=127.0.0.1
MYRK5_TEST_DB_PORT=$port
MYRK5_TEST_DB_NAME=myrk5test
MYRK5_TEST_DB_USER=myrk5
MYRK5_TEST_DB_PASSWORD=$pass
MYRK5_TEST_DB_SOCKET=$sock
MYRK5_TEST_DB_ADMIN_USER=$admin
MYRK5_TEST_DB_ADMIN_PASSWORD=$adminpass
ENV
