#!/usr/bin/env bash
# demo.sh -- builds Quillmar and links a small demo setup: an areas.bbs with a
# JAM echo area, a Squish echo area, a JAM area linked by subject, a *.MSG
# netmail directory and a bad-mail area, all holding unlinked threads. The
# setup is made afresh in scratch/demo each time; the threads are shown
# before and after the link.
set -euo pipefail

root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build/release"
scratch="$root/scratch/demo"

echo "== Building (build/release)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target quillmar catalogue qmdemo qmthreads

echo "== Setting up $scratch"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$build/quillmar.lng" "$scratch/"
# Absolute paths throughout: relative ones would follow the current
# directory of whoever runs quillmar (a cron job starts in $HOME).
cat "$root/share/quillmar.ini" "$root/demo/demo.ini" - >"$scratch/quillmar.ini" <<EOF
TosserPath=$scratch/
LogFile=$scratch/quillmar.log
EOF
# Area paths are kept to 79 characters: a checkout deeper than that keeps
# the relative ones, and quillmar then runs from inside the setup.
run_from=/
if ((${#scratch} <= 60)); then
  sed -E "s#^([!\$]?)(jam|msg|squish)/#\1$scratch/\2/#" "$root/demo/areas.bbs" >"$scratch/areas.bbs"
else
  cp "$root/demo/areas.bbs" "$scratch/"
  run_from="$scratch"
fi
cp "$root/demo/import.jam" "$scratch/"
"$build/qmdemo" "$scratch"

show_threads() {
  for base in jam/ru.linux squish/ru.fidonet jam/fido.chat msg/netmail; do
    echo
    (cd "$scratch" && "$build/qmthreads" "$base")
  done
}

echo
echo "== Threads as the tosser left them"
show_threads

echo
echo "== quillmar /basedir $scratch   (run from $run_from)"
status=0
(cd "$run_from" && "$build/quillmar" /basedir "$scratch") || status=$?
echo "(exit code $status)"

echo
echo "== Threads after linking"
show_threads

echo
if [ -e "$scratch/import.jam" ]; then
  echo "== import.jam kept:"
  cat "$scratch/import.jam"
else
  echo "== import.jam was deleted after the run (ImportKeep is empty)"
fi
echo
echo "== quillmar.log"
cat "$scratch/quillmar.log"
echo
echo "== quillmar.idx (where each JAM and Squish area's start search ended)"
cat "$scratch/quillmar.idx" 2>/dev/null || echo "(none)"
exit "$status"
