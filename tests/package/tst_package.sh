#!/usr/bin/env bash
# The Debian package, as a venue's installer meets it: made from the build
# folder by CPack, checked by lintian (no errors), installed with apt-get,
# the tool and the program run from /usr/bin by an ordinary user (a new
# installation in that user's ~/.local/share/Varnick, the program offscreen
# for a few seconds), then removed, leaving nothing of it under /usr.
#
#   tests/package/tst_package.sh BUILD_DIR
#
# Installing needs root (CI runs as root); as another user the test is
# skipped (status 77). Ends with "N passed, N failed".
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' varnick 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a varnick package is installed on this machine already; remove it first"
  exit 77
fi

passed=0
failed=0
check() { # name, then the command that must succeed
  local name=$1
  shift
  if "$@"; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}

work=$(mktemp -d /tmp/varnick-package.XXXXXX)
chmod 755 "$work"
user=varnick-test
id -u "$user" >/dev/null 2>&1 || user=nobody
cleanup() {
  if dpkg-query -W -f='${Status}' varnick 2>/dev/null | grep -q "install ok installed"; then
    apt-get remove -y -qq varnick >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package.
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1)
deb=$(ls "$work"/deb/varnick_*_*.deb 2>/dev/null | head -n 1)
check "cpack makes varnick_<version>_<arch>.deb" test -n "$deb"
if [ -z "$deb" ]; then
  cat "$work/cpack.log"
  echo "$passed passed, $failed failed"
  exit 1
fi
echo "    $(basename "$deb"): $(du -k "$deb" | cut -f1) kB"

if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error --suppress-tags hardening-no-fortify-functions "$deb" >"$work/lintian.log" 2>&1
  status=$?
  sed 's/^/    /' "$work/lintian.log" | grep -v "root privileges" || true
  check "lintian finds no error" test "$status" -eq 0
fi

version=$(dpkg-deb -f "$deb" Version)
check "apt-get installs the package" \
  env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1
dpkg -L varnick >"$work/files" 2>/dev/null

for program in varnick varnick-admin varnick-receiver-sim; do
  check "/usr/bin/$program --version names the package's version and its commit" \
    bash -c "/usr/bin/$program --version | grep -Eq '^$program $version \\(commit [0-9a-f]+'"
done
check "the desktop entry, icons, metadata and manual pages are installed" \
  test -f /usr/share/applications/varnick.desktop -a -f /usr/share/icons/hicolor/48x48/apps/varnick.png \
  -a -f /usr/share/metainfo/org.varnick.Varnick.metainfo.xml -a -f /usr/share/man/man1/varnick.1.gz
if command -v desktop-file-validate >/dev/null 2>&1; then
  check "the desktop entry is valid" desktop-file-validate /usr/share/applications/varnick.desktop
fi
check "the language packs are in /usr/share/varnick/Language" \
  bash -c "ls /usr/share/varnick/Language/Lang*.dll >/dev/null 2>&1"

# An ordinary user's first run: the installation goes to ~/.local/share/Varnick.
home=$work/home
mkdir -p "$home"
chown "$user" "$home"
as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env -i HOME="$home" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/run" "$@"
}
as_user mkdir -p -m 700 "$home/run" "$home/.local/share/Varnick"
check "varnick-admin init makes an installation in the user's folder" \
  as_user /usr/bin/varnick-admin init "$home/.local/share/Varnick"
(exec setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env -i HOME="$home" PATH=/usr/bin:/bin \
  LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/run" /usr/bin/varnick) >"$work/varnick.log" 2>&1 &
program=$!
sleep 5
check "the program runs offscreen from /usr/bin for 5 seconds" kill -0 "$program"
kill -TERM "$program" 2>/dev/null
wait "$program"
status=$?
check "the program ends at SIGTERM with status 0" test "$status" -eq 0
check "the program kept its installation in ~/.local/share/Varnick" \
  test -f "$home/.local/share/Varnick/Varnick.db" -a -f "$home/.local/share/Varnick/Varnick.ini"
check "nothing was written beside the programs" test ! -e /usr/bin/Varnick.ini
sed 's/^/    varnick: /' "$work/varnick.log" | head -n 20

check "apt-get removes the package" \
  env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq varnick >>"$work/apt.log" 2>&1
left=()
while read -r path; do
  if [ -n "$path" ] && [ ! -d "$path" ] && [ -e "$path" ]; then
    left+=("$path")
  fi
done <"$work/files"
[ -d /usr/share/varnick ] && left+=(/usr/share/varnick)
[ -d /usr/share/doc/varnick ] && left+=(/usr/share/doc/varnick)
printf '    left: %s\n' "${left[@]}" | grep -v "left: $" || true
check "nothing of the package is left under /usr" test "${#left[@]}" -eq 0

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
