#!/usr/bin/env bash
# Sets up the machine, builds Caselore, prepares the demo working directory ./demo
# (once) and starts the program in it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
root=$(pwd)
if [ ! -f demo/infomatn.mdb ]; then
  pwfile=$(mktemp)
  chmod 600 "$pwfile"
  trap 'rm -f "$pwfile"' EXIT
  sa_password=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 8 || true)
  printf '%s\n' "$sa_password" >"$pwfile"
  "$root/build/tools/caselore-admin" demo demo --sa-password-file "$pwfile"
  echo "  SA         $sa_password   (System Administrator, level 9)"
  echo
  echo "Write these passwords down: they are not stored anywhere in the clear."
fi
cd demo
if [ ! -x "$root/build/src/main/caselore" ]; then
  echo "The demo working directory is ready in $root/demo; the program itself is not built yet."
  exit 0
fi
exec "$root/build/src/main/caselore"
