#!/usr/bin/env bash
# package_test.sh -- the Debian package as a sysop meets it: builds it
# (Release, GCC) as the README says, with nothing but what it ships, checks
# what it holds and depends on, installs it with dpkg -i, and runs the
# installed program as an unprivileged user made for the test: --version,
# --help, and a /BN link of a small JAM base, once with a base directory of
# that user's, and twice in the XDG folders he gets when he may not write the
# state directory. Then links once as root, purges the package (which must
# take the state directory along) and removes the user. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build/package"
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILLMAR_WERROR=ON -DQUILLMAR_TESTS=OFF -DQUILLMAR_BENCHMARKS=OFF \
  -DQUILLMAR_FIXTURE_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/quillmar_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillmar_*.deb)
echo "== $deb"

# The JAM base to link comes from qmgen, a fixture tool the package build
# leaves out: the one of test.sh's build, else one built for this test.
qmgen="$root/build/release/qmgen"
if [[ ! -x "$qmgen" ]]; then
  tools="$root/build/package-fixtures"
  cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF \
    -DQUILLMAR_BENCHMARKS=OFF >/dev/null
  cmake --build "$tools" -j "$jobs" --target qmgen
  qmgen="$tools/qmgen"
fi

passes=0
failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts the result
  local what="$1"
  shift
  if "$@"; then
    echo "ok   $what"
    passes=$((passes + 1))
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}
has() { grep -q -- "$2" <<<"$1"; }

for page in share/quillmar.1 share/qmthreads.1; do
  check "$page renders without warnings" test -z "$(groff -ww -man -z "$page" 2>&1)"
done

depends=$(dpkg-deb -f "$deb" Depends)
check "depends on the C library only ($depends)" test "$depends" = "libc6 (>= 2.34)"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/quillmar ./usr/bin/qmthreads ./usr/bin/lngtool \
  ./usr/share/quillmar/quillmar.lng ./usr/share/quillmar/quillmar.lng.txt \
  ./usr/share/quillmar/quillmar-import-tag ./usr/share/doc/quillmar/README.md \
  ./usr/share/doc/quillmar/quillmar.ini ./usr/share/man/man1/quillmar.1 \
  ./usr/share/man/man1/qmthreads.1 ./etc/quillmar/quillmar.ini ./var/lib/quillmar/; do
  check "package holds $path" has "$contents" " $path"
done
built=$(cd "$build" && find . -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort | tr '\n' ' ')
check "the package build builds only what is shipped ($built)" test "$built" = "lngtool qmthreads quillmar "
for program in quillmar qmthreads lngtool; do
  needed=$(readelf -d "$build/$program" | awk '/NEEDED/ { gsub(/[][]/, "", $5); print $5 }' | tr '\n' ' ')
  check "$program needs only the C library ($needed)" bash -c "! grep -qE 'libstdc|libgcc' <<<'$needed'"
done

user="qmtest$$"
home="/tmp/$user"
cleanup() {
  dpkg --purge quillmar >/dev/null 2>&1 || true
  userdel "$user" >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT

dpkg -i "$deb" >/dev/null
check "conffile /etc/quillmar/quillmar.ini" has "$(dpkg-query -W -f='${Conffiles}' quillmar)" "/etc/quillmar/quillmar.ini"
check "tosser settings commented out" grep -q '^;TosserType=' /etc/quillmar/quillmar.ini
check "state directory /var/lib/quillmar" test -d /var/lib/quillmar

useradd --home-dir "$home" --create-home --shell /bin/sh "$user"
as_user() { (cd "$home" && runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin "$@"); }
base="$home/quillmar"
as_user mkdir -p "$base" "$home/jam"
"$qmgen" jam "$home/jam/test" 30 >/dev/null
chown -R "$user" "$home/jam"

out=$(as_user quillmar --version)
check "--version: $out" has "$out" "^Quillmar [0-9.]* (Linux"
out=$(as_user quillmar --help)
check "--help shows the catalogue's usage" has "$out" "Usage: quillmar"

status=0
out=$(as_user env QUILLMAR_BASEDIR="$base" quillmar /BN "$home/jam/test" 2>&1) || status=$?
echo "$out" | sed 's/^/     | /'
check "link with the user's base directory ends 0" test "$status" = 0
check "... and links" has "$out" "1 areas linked"
check "... and says nothing about the base directory" bash -c "! grep -q 'cannot be written' <<<'$out'"
check "... writes the area index there" test -f "$base/quillmar.idx"

# The state directory is root's: the user's own XDG folders take its place.
status=0
out=$(as_user quillmar /BN "$home/jam/test" 2>&1) || status=$?
echo "$out" | sed 's/^/     | /'
check "link as a user who cannot write the state directory ends 0" test "$status" = 0
check "... says nothing about the base directory" bash -c "! grep -q 'cannot be written' <<<'$out'"
check "... and links" has "$out" "1 areas linked"
check "... in ~/.local/state/quillmar, which it made" test -f "$home/.local/state/quillmar/quillmar.idx"
check "... with its log there" test -f "$home/.local/state/quillmar/quillmar.log"
check "... and nothing in the state directory" test -z "$(ls -A /var/lib/quillmar)"

as_user mkdir -p "$home/xdg-config/quillmar"
# (the log is written only for the classes LogClasses names)
as_user sh -c "printf 'LogFile=$home/user.log\nLogClasses=INFO,ERROR,SUMMARY\n' >$home/xdg-config/quillmar/quillmar.ini"
status=0
out=$(as_user env XDG_STATE_HOME="$home/xdg-state" XDG_CONFIG_HOME="$home/xdg-config" \
  quillmar /BN "$home/jam/test" 2>&1) || status=$?
check "XDG_STATE_HOME and XDG_CONFIG_HOME: ends 0" test "$status" = 0
check "... the area index in \$XDG_STATE_HOME/quillmar" test -f "$home/xdg-state/quillmar/quillmar.idx"
check "... \$XDG_CONFIG_HOME/quillmar/quillmar.ini read before /etc's" test -f "$home/user.log"

# Root writes the state directory, and a purge takes it along.
status=0
out=$(cd / && env -i HOME=/root PATH=/usr/bin:/bin quillmar /BN "$home/jam/test" 2>&1) || status=$?
check "link as root ends 0" test "$status" = 0
check "... writes the area index and the log into /var/lib/quillmar" \
  test -f /var/lib/quillmar/quillmar.idx -a -f /var/lib/quillmar/quillmar.log

dpkg --purge quillmar >/dev/null
check "purge removes the program" test ! -e /usr/bin/quillmar
check "purge removes the configuration" test ! -e /etc/quillmar/quillmar.ini
check "purge removes the state directory and what the program wrote there" test ! -e /var/lib/quillmar

echo "package: $passes passed, $failures failed"
((failures == 0))
