#!/usr/bin/env bash
# Tries the Debian package as a new site would: a fresh Debian 12 root made with
# debootstrap (in a temporary folder, or ROOT when given), `apt install ./caselore_*.deb`
# in it, then a demo working directory, the programs' command lines, the man page and the
# systemd units checked there. Needs root (debootstrap, chroot) and Debian's mirror.
#   try-package.sh [ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls -1 package/caselore_*.deb 2>/dev/null | tail -1 || true)
[ -n "$deb" ] || { echo "no package yet: run scripts/package.sh" >&2; exit 1; }
root=${1:-$(mktemp -d /tmp/caselore-root.XXXXXX)}
if [ ! -x "$root/usr/bin/apt-get" ]; then
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  debootstrap --variant=minbase bookworm "$root" "${mirror:-http://deb.debian.org/debian}" >"$root.debootstrap.log" 2>&1 \
    || { tail -20 "$root.debootstrap.log" >&2; exit 1; }
fi
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/runtime-root "$@"; }
mkdir -p -m 700 "$root/tmp/runtime-root"
mount --bind /proc "$root/proc"
trap 'umount "$root/proc" 2>/dev/null || true' EXIT
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" man-db systemd >/dev/null
echo "installed: $(in_root dpkg-query -W -f='${Package} ${Version}' caselore)"
in_root caselore --version
in_root caselore --help | sed -n 1,3p
printf 'fresh-sa\n' >"$root/tmp/sa"
in_root caselore-admin demo /root/demo --sa-password-file /tmp/sa | tail -3
in_root sh -c 'cd /root/demo && ls CASELORE.INI infomatn.mdb'
in_root caselore-admin maintain /root/demo | sed -n 1,4p
in_root sh -c 'man -P cat caselore-admin | sed -n 1,5p'
in_root systemd-analyze verify /usr/lib/systemd/system/caselore-maintain@srv-x.service 2>&1 | grep -v '^$' || true
# The menu entry's command starts the program on the demo (offscreen: no display here).
in_root sh -c 'cd /root && QT_QPA_PLATFORM=offscreen timeout 5 caselore --workdir /root/demo; test $? -eq 124' \
  && echo "the program started on the demo and ran until stopped"
echo "fresh root kept in $root"
