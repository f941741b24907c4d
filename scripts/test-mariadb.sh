#!/usr/bin/env bash
# A throwaway MariaDB server for the tests and the factory demo: loopback only,
# its own data folder, socket and free port, one database and one user with a password.
#   scripts/test-mariadb.sh start DIR   starts it in DIR (made if missing), loads
#                                       factory/schema.sql and writes DIR/env
#                                       (MYRK5_TEST_DB_HOST/PORT/NAME/USER/PASSWORD)
#   scripts/test-mariadb.sh stop DIR    stops it; the caller removes DIR
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:?start|stop}"
dir="${2:?data folder}"
sock="$dir/mysqld.sock"
client=(mariadb --no-defaults --protocol=socket --socket="$sock" -uroot)

if [ "$cmd" = stop ]; then
  if [ -f "$dir/mysqld.pid" ]; then
    pid="$(cat "$dir/mysqld.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  exit 0
fi

mkdir -p "$dir/data" "$dir/tmp"
user="$(id -un)"
# Each server keeps its temporary tables in its own folder: servers set up side by
# side in the shared /tmp can remove each other's files and fail the set-up.
if ! mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$user" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1; then
  echo "test-mariadb: mariadb-install-db failed:" >&2
  tail -n 20 "$dir/install.log" >&2
  exit 1
fi
port=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 40000))
  (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { port=$p; break; }
done
[ -n "$port" ] || { echo "test-mariadb: no free port" >&2; exit 1; }
mariadbd --no-defaults --user="$user" --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$sock" --port="$port" \
  --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
  --innodb-buffer-pool-size=32M --skip-log-bin >/dev/null 2>&1 &
for i in $(seq 1 300); do
  "${client[@]}" -e 'SELECT 1' >/dev/null 2>&1 && break
  if [ "$i" = 300 ]; then
    echo "test-mariadb: the server did not start:" >&2
    tail -n 20 "$dir/error.log" >&2 || true
    exit 1
  fi
  sleep 0.1
done
pass="t$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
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
ENV
