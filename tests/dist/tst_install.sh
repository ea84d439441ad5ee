#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree the way a
# packager and a desktop would: both programs, the desktop entry, the AppStream metadata,
# the icons, the man pages and the maintenance units; the program's command line without
# a display.
#   tst_install.sh BUILD_DIR CONFIGURED_BINDIR
set -uo pipefail
build=$1
configured_bindir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

for f in bin/caselore bin/caselore-admin; do
  [ -x "$prefix/$f" ] && pass "$f installed" || fail "$f missing or not executable"
done
for f in share/applications/org.caselore.Caselore.desktop share/metainfo/org.caselore.Caselore.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.caselore.Caselore.svg \
         share/icons/hicolor/48x48/apps/org.caselore.Caselore.png \
         share/icons/hicolor/256x256/apps/org.caselore.Caselore.png \
         share/man/man1/caselore.1 share/man/man8/caselore-admin.8 \
         share/doc/caselore/help/index.html \
         lib/systemd/system/caselore-maintain@.service lib/systemd/system/caselore-maintain@.timer; do
  [ -s "$prefix/$f" ] && pass "$f installed" || fail "$f missing"
done
# Nothing of the tests or benchmarks goes into an installation.
if find "$prefix" -name 'tst_*' -o -name 'bench_*' | grep -q .; then fail "test or benchmark files installed"; fi

out=$(desktop-file-validate "$prefix/share/applications/org.caselore.Caselore.desktop" 2>&1) \
  && pass "desktop entry valid" || fail "desktop-file-validate: $out"
grep -q '^Categories=Office;' "$prefix/share/applications/org.caselore.Caselore.desktop" \
  && pass "desktop entry in Office" || fail "desktop entry not in Office"
out=$(appstreamcli validate --no-net "$prefix/share/metainfo/org.caselore.Caselore.metainfo.xml" 2>&1) \
  && pass "metainfo valid" || fail "appstreamcli validate: $out"
size=$(file -b "$prefix/share/icons/hicolor/48x48/apps/org.caselore.Caselore.png")
case "$size" in *"48 x 48"*) pass "48 px icon is 48 x 48" ;; *) fail "48 px icon is $size" ;; esac

for page in man1/caselore.1 man8/caselore-admin.8; do
  out=$(MANWIDTH=80 man -l "$prefix/share/man/$page" 2>&1)
  if [ $? -eq 0 ] && grep -q '^NAME' <<<"$out" && ! grep -qi 'warning' <<<"$out"; then
    pass "man -l $page"
  else
    fail "man -l $page: $out"
  fi
done

# caselore(1) describes every part of the program a user reaches from the View menus.
description=$(MANWIDTH=200 man -l "$prefix/share/man/man1/caselore.1" 2>/dev/null | sed -n '/^DESCRIPTION/,/^OPTIONS/p')
for part in incidents 'knowledge base' 'logic tree' mail reports inventory 'page the employee on call'; do
  grep -qi -- "$part" <<<"$description" && pass "caselore(1) describes $part" || fail "caselore(1) omits $part"
done

# The command line works on a console: no display, no platform plugin.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/caselore" "$@" 2>&1; }
out=$(run --help); rc=$?
[ $rc -eq 0 ] && grep -q -- '--workdir' <<<"$out" && pass "--help" || fail "--help (exit $rc): $out"
out=$(run --version); rc=$?
[ $rc -eq 0 ] && grep -q '^Caselore 2.1$' <<<"$out" && pass "--version" || fail "--version (exit $rc): $out"
out=$(run --workdir "$prefix/no such folder"); rc=$?
[ $rc -eq 2 ] && grep -q 'does not exist' <<<"$out" && pass "--workdir missing" || fail "--workdir missing (exit $rc): $out"
out=$(run --workdir "$prefix/bin/caselore"); rc=$?
[ $rc -eq 2 ] && grep -q 'is not a directory' <<<"$out" && pass "--workdir a file" || fail "--workdir a file (exit $rc): $out"
empty=$(mktemp -d)
out=$(run --workdir "$empty"); rc=$?
[ $rc -eq 2 ] && grep -q 'holds no CASELORE.INI' <<<"$out" && grep -q "caselore-admin init $empty" <<<"$out" \
  && pass "--workdir an empty folder" || fail "--workdir an empty folder (exit $rc): $out"
rmdir "$empty"
out=$(run --no-such-option); rc=$?
[ $rc -ne 0 ] && grep -qi 'unknown option' <<<"$out" && pass "unknown option" || fail "unknown option (exit $rc): $out"
out=$("$prefix/bin/caselore-admin" --help 2>&1); rc=$?
[ $rc -eq 0 ] && grep -q 'Usage: caselore-admin' <<<"$out" && pass "caselore-admin --help" || fail "caselore-admin --help: $out"

# The units as systemd reads them. The service names the programs where the configured
# prefix puts them; here they are checked against this installation.
units=$(mktemp -d)
sed "s|$configured_bindir/|$prefix/bin/|" "$prefix/lib/systemd/system/caselore-maintain@.service" >"$units/caselore-maintain@.service"
cp "$prefix/lib/systemd/system/caselore-maintain@.timer" "$units/"
out=$(cd "$units" && MANPATH="$prefix/share/man" SYSTEMD_LOG_LEVEL=warning \
      systemd-analyze verify ./caselore-maintain@srv-caselore.service ./caselore-maintain@srv-caselore.timer 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] && pass "systemd-analyze verify" || fail "systemd-analyze verify: $out"
grep -q "^ExecStart=$prefix/bin/caselore-admin maintain %f$" "$units/caselore-maintain@.service" \
  && pass "service runs caselore-admin maintain" || fail "service ExecStart: $(grep ExecStart "$units/caselore-maintain@.service")"
rm -rf "$units"

[ $failures -eq 0 ] && echo "install tree: all checks passed" || echo "install tree: $failures checks failed"
exit $((failures > 0))
