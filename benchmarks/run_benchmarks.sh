#!/usr/bin/env bash
# run_benchmarks.sh -- measures Quillmar on generated bases: a JAM base and a
# Squish base of a million messages each with realistic threads and kludges,
# and a *.MSG directory of 20,000 messages. For each: the raw read of its
# files (cat, warm cache), a full link, a second full link (nothing left to
# write) and the peak resident memory; for the JAM and Squish bases also a
# daily run (after a thousand new messages), and a daily run after a
# thousand new messages that answer messages anywhere in the base, with
# LinkOlderParents on (on all cores, and held to one) and off. Compares the
# results with the targets. Then a Hudson base of 32,000 messages over 200
# boards: the raw read of its five files, a full link of every board with
# the program (/HB, one run for all boards) and again, and the Google
# Benchmark program hudson_benchmark (raw read, full link, daily run after
# five new replies per board). With QM_BENCH_HUGE set to a count (say
# 10000000), last a JAM base of that many messages: how long generating it
# takes, its raw read, a full link and its peak memory (the base takes about
# 310 bytes per message on disk and is removed afterwards).
#
#   benchmarks/run_benchmarks.sh            (sizes: QM_BENCH_JAM, QM_BENCH_SQUISH,
#                                            QM_BENCH_MSG, QM_BENCH_DAILY,
#                                            QM_BENCH_HUDSON, QM_BENCH_HUGE;
#                                            folder: QM_BENCH_DIR)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
work="${QM_BENCH_DIR:-$root/scratch/bench}"
jam_count="${QM_BENCH_JAM:-1000000}"
squish_count="${QM_BENCH_SQUISH:-1000000}"
msg_count="${QM_BENCH_MSG:-20000}"
daily_count="${QM_BENCH_DAILY:-1000}"
hudson_count="${QM_BENCH_HUDSON:-32000}"
huge_count="${QM_BENCH_HUGE:-0}"

echo "== Building (build/release)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target quillmar catalogue qmgen >/dev/null
# The Google Benchmark programs are there only where the library is.
have_hudson_benchmark=0
if cmake --build "$build" -j 2 --target hudson_benchmark >/dev/null 2>&1; then
  have_hudson_benchmark=1
fi

echo "== Generating $jam_count JAM, $squish_count Squish and $msg_count *.MSG messages in $work"
rm -rf "$work"
mkdir -p "$work/jam" "$work/squish"
cp "$build/quillmar.lng" "$work/"
cat "$root/share/quillmar.ini" - >"$work/quillmar.ini" <<EOF

; ---- Benchmark values ----
TosserType=FIDOCONFIG
TosserPath=$work/fido.cfg
LogFile=$work/quillmar.log
LogClasses=INFO,STAT,ERROR,SUMMARY,LOOP
ConsoleTitle=OFF
ConsoleOutput=NONE
LinkOlderParents=OFF
EOF
sed 's/^LinkOlderParents=OFF$/LinkOlderParents=ON/' "$work/quillmar.ini" >"$work/older.ini"
printf 'EchoArea BENCH.JAM %s -b Jam\nEchoArea BENCH.SQUISH %s -b Squish\n' \
  "$work/jam/big" "$work/squish/big" >"$work/fido.cfg"
"$build/qmgen" jam "$work/jam/big" "$jam_count" --days 365
"$build/qmgen" squish "$work/squish/big" "$squish_count" --days 365
"$build/qmgen" msg "$work/msg" "$msg_count"
"$build/qmgen" hudson "$work/hudson" "$hudson_count" --boards 200
for board in $(seq 1 200); do echo "$board,$work/hudson"; done >"$work/boards.lst"

# Starting a program costs a few milliseconds on some machines (about 4 ms
# on the virtual development machine), whatever the program does. It is
# measured below by running `true` the same way and taken off every figure.
launch_s=0

# measure NAME COMMAND...: runs the command once, keeps its elapsed seconds
# (from the shell's microsecond clock, less the launch cost) in ${NAME}_s,
# the elapsed seconds as measured in ${NAME}_gross and its peak resident
# memory (KiB) in ${NAME}_kb.
measure() {
  local name="$1"
  shift
  local report="$work/time.$name"
  local start="$EPOCHREALTIME"
  /usr/bin/time -f "%M" -o "$report" "$@" >/dev/null 2>&1 || {
    echo "!! $name failed: $*" >&2
    cat "$report" >&2
    exit 1
  }
  local end="$EPOCHREALTIME"
  read -r kib <"$report"
  local gross
  gross=$(awk "BEGIN { printf \"%.4f\", $end - $start }")
  printf -v "${name}_gross" '%s' "$gross"
  printf -v "${name}_s" '%s' "$(awk "BEGIN { d = $gross - $launch_s; printf \"%.3f\", (d > 0 ? d : 0) }")"
  printf -v "${name}_kb" '%s' "$kib"
}

quillmar=("$build/quillmar" /basedir "$work")
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { awk "BEGIN { exit !($1) }" && echo "ok" || echo "MISSED"; }

best=""
for _ in 1 2 3 4 5; do
  measure launch true
  if [[ -z "$best" ]] || awk "BEGIN { exit !($launch_gross < $best) }"; then best="$launch_gross"; fi
done
launch_s="$best"

jam_files=("$work/jam/big.jhr" "$work/jam/big.jdx")
sync  # what the generator wrote is on disk before anything is timed
cat "${jam_files[@]}" >/dev/null  # warm the cache
measure jam_raw cat "${jam_files[@]}"
measure jam_full "${quillmar[@]}" /BN "$work/jam/big"
sync  # the links written are on disk before the next run
measure jam_second "${quillmar[@]}" /BN "$work/jam/big"
for ext in jhr jdx jdt; do cp "$work/jam/big.$ext" "$work/jam/linked.$ext"; done
"$build/qmgen" jam-append "$work/jam/big" "$daily_count"
echo "BENCH.JAM" >"$work/import.jam"
sync
cat "${jam_files[@]}" >/dev/null
measure jam_daily "${quillmar[@]}"

squish_files=("$work/squish/big.sqd" "$work/squish/big.sqi")
sync
cat "${squish_files[@]}" >/dev/null
measure squish_raw cat "${squish_files[@]}"
measure squish_full "${quillmar[@]}" /SQ "$work/squish/big"
sync
measure squish_second "${quillmar[@]}" /SQ "$work/squish/big"
for ext in sqd sqi; do cp "$work/squish/big.$ext" "$work/squish/linked.$ext"; done
"$build/qmgen" squish-append "$work/squish/big" "$daily_count"
echo "BENCH.SQUISH" >"$work/import.jam"
sync
cat "${squish_files[@]}" >/dev/null
measure squish_daily "${quillmar[@]}"

# older_runs KIND AREA EXTENSIONS...: new replies to messages anywhere in the
# linked base (kept as linked.*): the same daily run with LinkOlderParents on,
# on all cores and (where taskset is) held to one, then (on the same base,
# restored) with it off. Keeps the figures in ${KIND}_older_on_*,
# ${KIND}_older_one_* and ${KIND}_older_off_*, and the counts the log line
# gives in ${KIND}_older_linked and ${KIND}_older_missing.
older_runs() {
  local kind="$1" area="$2"
  shift 2
  local ext files=()
  for ext in "$@"; do
    mv "$work/$kind/linked.$ext" "$work/$kind/big.$ext"
    files+=("$work/$kind/big.$ext")
  done
  "$build/qmgen" "$kind-append" "$work/$kind/big" "$daily_count" --spread
  for ext in "$@"; do cp "$work/$kind/big.$ext" "$work/$kind/spread.$ext"; done
  echo "$area" >"$work/import.jam"
  sync
  cat "${files[@]}" >/dev/null
  measure "${kind}_older_on" "${quillmar[@]}" /cfg "$work/older.ini"
  local line
  line=$(grep "$area - .* replies linked to older messages" "$work/quillmar.log" | tail -n 1 || true)
  printf -v "${kind}_older_linked" '%s' "$(sed -E "s/.*$area - ([0-9]+) replies linked.*/\\1/" <<<"$line")"
  printf -v "${kind}_older_missing" '%s' "$(sed -E 's/.*messages, ([0-9]+) still without.*/\1/' <<<"$line")"
  # The older JAM headers are read by two threads where there are two cores:
  # the same run held to one core shows what a single-core machine takes.
  printf -v "${kind}_older_one_s" '%s' ""
  if command -v taskset >/dev/null; then
    for ext in "$@"; do cp "$work/$kind/spread.$ext" "$work/$kind/big.$ext"; done
    echo "$area" >"$work/import.jam"
    sync
    cat "${files[@]}" >/dev/null
    measure "${kind}_older_one" taskset -c 0 "${quillmar[@]}" /cfg "$work/older.ini"
  fi
  for ext in "$@"; do mv "$work/$kind/spread.$ext" "$work/$kind/big.$ext"; done
  echo "$area" >"$work/import.jam"
  sync
  cat "${files[@]}" >/dev/null
  measure "${kind}_older_off" "${quillmar[@]}"
}
older_runs jam BENCH.JAM jhr jdx jdt
older_runs squish BENCH.SQUISH sqd sqi

sync
find "$work/msg" -type f -exec cat {} + >/dev/null
measure msg_raw find "$work/msg" -type f -exec cat {} +
measure msg_full "${quillmar[@]}" /MP "$work/msg"
sync
measure msg_second "${quillmar[@]}" /MP "$work/msg"

hudson_files=("$work"/hudson/MSG*.BBS)
sync
cat "${hudson_files[@]}" >/dev/null
measure hudson_raw cat "${hudson_files[@]}"
measure hudson_full "${quillmar[@]}" /HB "@$work/boards.lst"
sync
measure hudson_second "${quillmar[@]}" /HB "@$work/boards.lst"
hudson_report=""
if [[ "$have_hudson_benchmark" == 1 ]]; then
  hudson_report=$("$build/hudson_benchmark" 2>/dev/null | grep '^BM_' || true)
fi

jam_bytes=$(cat "${jam_files[@]}" | wc -c)
squish_bytes=$(cat "${squish_files[@]}" | wc -c)
msg_bytes=$(find "$work/msg" -type f -exec cat {} + | wc -c)
floor="0.001"  # timer resolution: ratios are taken against at least this
ratio() { calc "%.2f" "$1 / ($2 > $floor ? $2 : $floor)"; }

# older_report KIND: the figures of older_runs against the raw read and the
# full link of the same base.
older_report() {
  local kind="$1"
  local on="${kind}_older_on_s" on_kb="${kind}_older_on_kb" raw="${kind}_raw_s" full="${kind}_full_s"
  local off="${kind}_older_off_s" off_kb="${kind}_older_off_kb"
  local linked="${kind}_older_linked" missing="${kind}_older_missing" one="${kind}_older_one_s"
  printf '  daily run, %d replies to the whole base, LinkOlderParents ON:\n' "$daily_count"
  printf '    %ss   %s x raw read (target <= 3 x) %s   %s%% of full link (target < 15%%) %s\n' \
    "${!on}" "$(ratio "${!on}" "${!raw}")" \
    "$(verdict "${!on} <= 3 * (${!raw} > $floor ? ${!raw} : $floor)")" \
    "$(calc %.2f "100 * ${!on} / (${!full} > 0 ? ${!full} : 1)")" \
    "$(verdict "${!on} < 0.15 * ${!full}")"
  printf '    peak memory %s MiB (target < 16) %s;  %s replies linked to older messages, %s still without their parent\n' \
    "$(calc %.1f "${!on_kb} / 1024")" "$(verdict "${!on_kb} < 16 * 1024")" \
    "${!linked:-?}" "${!missing:-?}"
  if [[ -n "${!one}" ]]; then
    printf '    held to one core: %ss   %s x raw read (target <= 3 x) %s   %s%% of full link\n' \
      "${!one}" "$(ratio "${!one}" "${!raw}")" \
      "$(verdict "${!one} <= 3 * (${!raw} > $floor ? ${!raw} : $floor)")" \
      "$(calc %.2f "100 * ${!one} / (${!full} > 0 ? ${!full} : 1)")"
  fi
  printf '  the same with LinkOlderParents OFF: %ss, peak memory %s MiB\n' \
    "${!off}" "$(calc %.1f "${!off_kb} / 1024")"
}

echo
echo "== Results (times less the launch cost of a program, $(calc %.4f "$launch_s") s)"
printf 'JAM base: %d messages, .jhr + .jdx %s MB\n' "$jam_count" "$(calc %.1f "$jam_bytes / 1048576")"
printf '  raw read (cat, warm cache)   %8ss\n' "$jam_raw_s"
printf '  full link                    %8ss   %s x raw read   (target <= 8 x)    %s\n' \
  "$jam_full_s" "$(ratio "$jam_full_s" "$jam_raw_s")" \
  "$(verdict "$jam_full_s <= 8 * ($jam_raw_s > $floor ? $jam_raw_s : $floor)")"
printf '  second full link             %8ss   %s x raw read\n' \
  "$jam_second_s" "$(ratio "$jam_second_s" "$jam_raw_s")"
printf '  daily run (%d new, 7 days)  %8ss   %s%% of full link (target < 2%%)  %s   (%ss as measured)\n' \
  "$daily_count" "$jam_daily_s" "$(calc %.2f "100 * $jam_daily_s / ($jam_full_s > 0 ? $jam_full_s : 1)")" \
  "$(verdict "$jam_daily_s < 0.02 * $jam_full_s || $jam_daily_s <= $floor")" "$jam_daily_gross"
printf '  peak memory, full link       %8s MiB = %s bytes per message (target <= 64)  %s\n' \
  "$(calc %.1f "$jam_full_kb / 1024")" "$(calc %.1f "$jam_full_kb * 1024 / $jam_count")" \
  "$(verdict "$jam_full_kb * 1024 / $jam_count <= 64")"
older_report jam
printf 'Squish base: %d messages, .sqd + .sqi %s MB\n' "$squish_count" "$(calc %.1f "$squish_bytes / 1048576")"
printf '  raw read (cat, warm cache)   %8ss\n' "$squish_raw_s"
printf '  full link                    %8ss   %s x raw read   (target <= 8 x)    %s\n' \
  "$squish_full_s" "$(ratio "$squish_full_s" "$squish_raw_s")" \
  "$(verdict "$squish_full_s <= 8 * ($squish_raw_s > $floor ? $squish_raw_s : $floor)")"
printf '  second full link             %8ss   %s x raw read\n' \
  "$squish_second_s" "$(ratio "$squish_second_s" "$squish_raw_s")"
printf '  daily run (%d new, depth 1) %8ss   %s%% of full link (target < 2%%)  %s   (%ss as measured)\n' \
  "$daily_count" "$squish_daily_s" \
  "$(calc %.2f "100 * $squish_daily_s / ($squish_full_s > 0 ? $squish_full_s : 1)")" \
  "$(verdict "$squish_daily_s < 0.02 * $squish_full_s || $squish_daily_s <= $floor")" \
  "$squish_daily_gross"
printf '  peak memory, full link       %8s MiB = %s bytes per message (target <= 64)  %s\n' \
  "$(calc %.1f "$squish_full_kb / 1024")" "$(calc %.1f "$squish_full_kb * 1024 / $squish_count")" \
  "$(verdict "$squish_full_kb * 1024 / $squish_count <= 64")"
older_report squish
printf '*.MSG directory: %d messages, %s MB\n' "$msg_count" "$(calc %.1f "$msg_bytes / 1048576")"
printf '  raw read (cat, warm cache)   %8ss\n' "$msg_raw_s"
printf '  full link                    %8ss   %s x raw read   (target <= 3 x)    %s\n' \
  "$msg_full_s" "$(ratio "$msg_full_s" "$msg_raw_s")" \
  "$(verdict "$msg_full_s <= 3 * ($msg_raw_s > $floor ? $msg_raw_s : $floor)")"
printf '  second full link             %8ss   %s x raw read\n' \
  "$msg_second_s" "$(ratio "$msg_second_s" "$msg_raw_s")"
printf '  peak memory, full link       %8s MiB = %s bytes per message\n' \
  "$(calc %.1f "$msg_full_kb / 1024")" "$(calc %.0f "$msg_full_kb * 1024 / $msg_count")"
hudson_bytes=$(cat "${hudson_files[@]}" | wc -c)
printf 'Hudson base: %d messages over 200 boards, five files %s MB\n' "$hudson_count" \
  "$(calc %.1f "$hudson_bytes / 1048576")"
printf '  raw read (cat, warm cache)   %8ss\n' "$hudson_raw_s"
printf '  full link, every board       %8ss   %s x raw read\n' \
  "$hudson_full_s" "$(ratio "$hudson_full_s" "$hudson_raw_s")"
printf '  second full link             %8ss   %s x raw read\n' \
  "$hudson_second_s" "$(ratio "$hudson_second_s" "$hudson_raw_s")"
printf '  peak memory, full link       %8s MiB\n' "$(calc %.1f "$hudson_full_kb / 1024")"
if [[ -n "$hudson_report" ]]; then
  echo "  hudson_benchmark (32,000 messages; daily:1 = daily run after 5 new replies per board):"
  sed 's/^/    /' <<<"$hudson_report"
fi
if (( huge_count > 0 )); then
  mkdir -p "$work/huge"
  start="$EPOCHREALTIME"
  "$build/qmgen" jam "$work/huge/big" "$huge_count" --days 365
  generated=$(awk "BEGIN { printf \"%.1f\", $EPOCHREALTIME - $start }")
  huge_files=("$work/huge/big.jhr" "$work/huge/big.jdx")
  huge_bytes=$(cat "${huge_files[@]}" | wc -c)
  sync
  cat "${huge_files[@]}" >/dev/null
  measure huge_raw cat "${huge_files[@]}"
  measure huge_full "${quillmar[@]}" /BN "$work/huge/big"
  rm -rf "$work/huge"
  printf 'JAM base: %d messages, .jhr + .jdx %s MB, generated in %ss\n' "$huge_count" \
    "$(calc %.1f "$huge_bytes / 1048576")" "$generated"
  printf '  raw read (cat, warm cache)   %8ss\n' "$huge_raw_s"
  printf '  full link                    %8ss   %s x raw read\n' \
    "$huge_full_s" "$(ratio "$huge_full_s" "$huge_raw_s")"
  printf '  peak memory, full link       %8s MiB = %s bytes per message (target < 1024 MiB)  %s\n' \
    "$(calc %.1f "$huge_full_kb / 1024")" "$(calc %.1f "$huge_full_kb * 1024 / $huge_count")" \
    "$(verdict "$huge_full_kb < 1024 * 1024")"
fi

echo
echo "(log of the runs: $work/quillmar.log)"
