#!/usr/bin/env bash
# Start-up benchmark under a private Xvfb: the program (itemlist) beside the
# floor, the limit and the naive version (see CMakeLists.txt here), each
# started with settings files of 2 to 100,000,000 items of 1 to 16 bytes,
# timed from process start through its window shown, then closed and saved,
# to process exit. The program runs at every size from 2 and 1,000 items up
# by decades, to show how its cost grows; the others at the sizes it is held
# against them. The runs are interleaved; each figure is the median of REPS
# runs (5 x REPS with 2 items). Every run must exit 0 and leave the settings
# file saved anew with the same bytes, so that the program and the limit
# are seen to write the same file. Exits 1 when a goal is missed or a figure
# is missing.
#
# The program also starts, at 2 and 10,000,000 items, with the journal that
# a run killed a little after one change leaves (restore, made by
# startup_ended_journal with the program's own journal): timed until its
# window shows, and then until the box that offers the change back shows,
# which the probe closes (Keep) before the window. Its window must show as
# soon as without a journal (1.1 times that time), and its box, which waits
# for the list rebuilt from the journal, within 1.5 times the time its
# window took.
#
# The file of 100,000,000 items (some 950 MB) is the one of 1,000,000 items'
# value repeated; with it the run needs some 8 GB of memory and 4 GB of
# space in TMPDIR, and lasts some minutes.
#
# Usage: bench/startup/run.sh BUILD_DIR [REPS]   (REPS defaults to 7)
# BENCH_GOAL_FACTOR (default 1) scales every goal's allowance: below 1 the
# goals tighten, so that 0.1 shows what a missed goal looks like.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [REPS]}
reps=${2:-7}
factor=${BENCH_GOAL_FACTOR:-1}
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "REPS must be a whole number of 1 or more, not '$reps'" >&2; exit 2; }
build=$(cd "$build" && pwd)
probe=$build/bench/startup/startup_probe
declare -A binary=(
  [floor]=$build/bench/startup/startup_floor
  [itemlist]=$build/itemlist
  [limit]=$build/bench/startup/startup_limit
  [naive]=$build/bench/startup/startup_naive
  [restore]=$build/itemlist
)
programs=(floor itemlist limit naive restore)
sizes=(2 1000 10000 100000 1000000 10000000 100000000)
declare -A runs_at=(
  [floor]="2 1000000"
  [itemlist]="${sizes[*]}"
  [limit]="1000000 10000000 100000000"
  [naive]="1000000"
  [restore]="2 10000000"
)
runs() { [[ " ${runs_at[$1]} " == *" $2 "* ]]; } # PROGRAM COUNT
journal_maker=$build/bench/startup/startup_ended_journal
for file in "$probe" "$journal_maker" "${binary[@]}"; do
  [[ -x $file ]] || { echo "missing $file: build the target startup_bench first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed: scripts/install-deps.sh test" >&2; exit 1; }

# The script runs again under the test harness, which gives it a private X
# server (DISPLAY), session bus, runtime folder and TMPDIR, and removes them
# however the run ends.
if [[ -z ${ITEMLIST_HARNESS:-} ]]; then
  exec python3 "$(dirname "$0")/../../tests/support/harness.py" run --session-bus -- "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
# On the bus, a stand-in for the desktop's settings portal that answers
# dark, so that the program's start asks it and paints dark, as on such a
# desktop; the floor and the others, plain Qt, ask the bus what Qt asks.
# It quits when this script ends and its end of the pipe closes.
coproc PORTAL { exec /usr/bin/python3 "$(dirname "$0")/../../tests/e2e/tools/portal.py" --color-scheme 1; }
read -r -t 20 -u "${PORTAL[0]}" said || true
[[ ${said:-} == ready ]] || { echo "the stand-in settings portal did not start" >&2; exit 1; }
work=$(mktemp -d "$TMPDIR/itemlist-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The settings files: the same items at every run (a fixed seed); printable
# bytes, no ";", none at either end of code 32 or less, so that splitting
# and joining gives back the same value.
make_settings() { # COUNT FILE
  awk -v count="$1" 'BEGIN {
    srand(20240601)
    printf "[Last Used Items]\nString="
    for (i = 0; i < count; i++) {
      length_ = 1 + int(rand() * 16)
      item = ""
      for (j = 0; j < length_; j++) {
        c = 33 + int(rand() * 94)          # 33..126
        if (c == 59) c = 126               # no ";"
        if (j > 0 && j < length_ - 1 && rand() < 0.1) c = 32
        item = item sprintf("%c", c)
      }
      printf "%s%s", (i ? ";" : ""), item
    }
    printf "\n"
  }' >"$2"
}
# Ten times ten million items would take awk some minutes: that file is the
# value of a million items, a hundred times over.
repeat_settings() { # BLOCK_FILE TIMES FILE
  local value=$work/value times=$2
  tail -n +2 "$1" | cut -c 8- | tr -d '\n' >"$value"
  {
    printf '[Last Used Items]\nString='
    cat "$value"
    for ((i = 1; i < times; i++)); do
      printf ';'
      cat "$value"
    done
    printf '\n'
  } >"$3"
  rm "$value"
}
for n in "${sizes[@]}"; do
  if ((n == 100000000)); then
    repeat_settings "$work/settings-1000000.ini" 100 "$work/settings-$n.ini"
  else
    make_settings "$n" "$work/settings-$n.ini"
  fi
done

# Each program runs from a folder of its own, with its settings beside it.
for p in "${programs[@]}"; do
  mkdir "$work/$p"
  cp "${binary[$p]}" "$work/$p/$p"
done

# The journal a killed run of restore's settings file leaves, at each size
# it runs at, kept aside and laid in the state folder before each run.
state=$XDG_STATE_HOME/itemlist
for n in ${runs_at[restore]}; do
  cp "$work/settings-$n.ini" "$work/restore/restore.ini"
  made=$("$journal_maker" "$work/restore/restore.ini")
  mkdir "$work/journal-$n"
  mv "$made" "$work/journal-$n/"
done

# One run: prints "shown_ms total_ms peak_kib", and for restore "box_ms"
# after them.
run_one() { # PROGRAM COUNT
  local p=$1 n=$2 dir=$work/$1 box=() journal=""
  cp "$work/settings-$n.ini" "$dir/$p.ini"
  if [[ $p == restore ]]; then
    journal=$(ls "$work/journal-$n")
    cp -p "$work/journal-$n/$journal" "$state/"
    sync "$state/$journal"
    box=(--box)
  fi
  # Written out first: a save would otherwise compete with the write-back
  # of the copy it replaces, some seconds of noise with the largest file.
  sync "$dir/$p.ini"
  local inode_before result
  inode_before=$(stat -c %i "$dir/$p.ini")
  result=$("$probe" "${box[@]}" "$dir/$p")
  read -r shown total peak status offered <<<"$result"
  [[ $status == 0 ]] || { echo "$p with $n items exited with $status" >&2; exit 1; }
  cmp -s "$dir/$p.ini" "$work/settings-$n.ini" || { echo "$p with $n items changed the list" >&2; exit 1; }
  [[ $(stat -c %i "$dir/$p.ini") != "$inode_before" ]] || { echo "$p with $n items did not save" >&2; exit 1; }
  if [[ -z $journal ]]; then
    echo "$shown $total $peak"
    return
  fi
  # The box's close keeps the journal as it was for a later start.
  cmp -s "$state/$journal" "$work/journal-$n/$journal" || { echo "$p with $n items did not keep the journal" >&2; exit 1; }
  rm "$state/$journal"
  echo "$shown $total $peak $offered"
}

# Warm the caches (fonts, the binaries, the settings files) once.
for n in "${sizes[@]}"; do
  for p in "${programs[@]}"; do runs "$p" "$n" && run_one "$p" "$n" >/dev/null; done
done

# A run with 2 items lasts some 50 ms, not much more than the machine's
# noise: each round runs those five times over, so that their medians stand
# on five times as many runs as the others'.
rounds_at() { if [[ $1 == 2 ]]; then echo 5; else echo 1; fi; } # COUNT
for ((r = 1; r <= reps; r++)); do
  for n in "${sizes[@]}"; do
    for ((k = 0; k < $(rounds_at "$n"); k++)); do
      for p in "${programs[@]}"; do
        runs "$p" "$n" && run_one "$p" "$n" >>"$work/results-$p-$n"
      done
    done
  done
  echo "run $r of $reps done" >&2
done

median() { # FILE COLUMN
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR] = $1} END {
    if (NR == 0) exit
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A shown total peak box
for n in "${sizes[@]}"; do
  for p in "${programs[@]}"; do
    runs "$p" "$n" || continue
    shown[$p-$n]=$(median "$work/results-$p-$n" 1)
    total[$p-$n]=$(median "$work/results-$p-$n" 2)
    peak[$p-$n]=$(median "$work/results-$p-$n" 3)
    [[ $p == restore ]] && box[$p-$n]=$(median "$work/results-$p-$n" 4)
  done
done

echo
echo "Start-up to exit under Xvfb, median of $reps interleaved runs ($((5 * reps)) with 2 items)"
printf '%-10s %-9s %12s %12s %14s\n' items program "shown (ms)" "exit (ms)" "peak RSS (MiB)"
for n in "${sizes[@]}"; do
  for p in "${programs[@]}"; do
    runs "$p" "$n" || continue
    printf '%-10s %-9s %12.1f %12.1f %14.1f\n' "$n" "$p" "${shown[$p-$n]}" "${total[$p-$n]}" \
      "$(awk -v k="${peak[$p-$n]}" 'BEGIN {print k / 1024}')"
  done
done

echo
echo "With a killed run's journal to restore, the box closed (Keep) before the window"
printf '%-10s %-9s %12s %12s %12s\n' items program "shown (ms)" "box (ms)" "exit (ms)"
for n in ${runs_at[restore]}; do
  printf '%-10s %-9s %12.1f %12.1f %12.1f\n' "$n" restore "${shown[restore-$n]}" "${box[restore-$n]}" \
    "${total[restore-$n]}"
done

# A ratio is empty when either median is missing or not above zero; that
# fails too.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a > 0 && b > 0) printf "%.2f", a / b}'; }
missed=0
echo
printf '%-50s %7s %10s %7s\n' ratio value goal result
row() { # LABEL VALUE OP GOAL; the goal's allowance scaled by BENCH_GOAL_FACTOR
  local goal result
  goal=$(awk -v g="$4" -v f="$factor" -v op="$3" 'BEGIN {printf "%.3g", op == "<=" ? g * f : g / f}')
  result=$(awk -v v="$2" -v g="$goal" -v op="$3" 'BEGIN {
    if (v == "") print "MISSING"; else print ((op == "<=") ? v <= g : v >= g) ? "met" : "MISSED" }')
  [[ $result == met ]] || missed=$((missed + 1))
  printf '%-50s %7s %10s %7s\n' "$1" "${2:--}" "$3 $goal" "$result"
}
row "itemlist / floor, time, 2 items" "$(ratio "${total[itemlist-2]:-}" "${total[floor-2]:-}")" "<=" 1.05
row "itemlist / floor, time, 1,000,000 items" "$(ratio "${total[itemlist-1000000]:-}" "${total[floor-1000000]:-}")" "<=" 1.3
row "naive / itemlist, time, 1,000,000 items" "$(ratio "${total[naive-1000000]:-}" "${total[itemlist-1000000]:-}")" ">=" 10
row "itemlist / floor, peak RSS, 1,000,000 items" "$(ratio "${peak[itemlist-1000000]:-}" "${peak[floor-1000000]:-}")" "<=" 1.5
# Against the limit: 1.15 times its time and 1.3 times its memory up to ten
# million items; with a hundred million, 1.3 times both.
for n in 1000000 10000000 100000000; do
  time_goal=1.15
  if ((n == 100000000)); then time_goal=1.3; fi
  row "itemlist / limit, time, $n items" "$(ratio "${total[itemlist-$n]:-}" "${total[limit-$n]:-}")" "<=" "$time_goal"
  row "itemlist / limit, peak RSS, $n items" "$(ratio "${peak[itemlist-$n]:-}" "${peak[limit-$n]:-}")" "<=" 1.3
done
# Linear growth: the cost of ten times the items is at most 1.3 times ten
# times the cost, from each decade to the next.
for n in 1000 10000 100000 1000000 10000000; do
  m=$((n * 10))
  row "itemlist time, $m / 10 x $n items" "$(ratio "${total[itemlist-$m]:-}" "$(awk -v t="${total[itemlist-$n]:-}" 'BEGIN { if (t != "") print 10 * t }')")" "<=" 1.3
  row "itemlist peak RSS, $m / 10 x $n items" "$(ratio "${peak[itemlist-$m]:-}" "$(awk -v t="${peak[itemlist-$n]:-}" 'BEGIN { if (t != "") print 10 * t }')")" "<=" 1.3
done
# With a journal to restore: the window as soon as without one, and the box
# within 1.5 times the time the window took.
for n in ${runs_at[restore]}; do
  row "restore / itemlist, window shown, $n items" "$(ratio "${shown[restore-$n]:-}" "${shown[itemlist-$n]:-}")" "<=" 1.1
  row "restore, box after window / window, $n items" "$(ratio "$(awk -v b="${box[restore-$n]:-}" -v s="${shown[restore-$n]:-}" 'BEGIN { if (b != "" && s != "") print b - s }')" "${shown[restore-$n]:-}")" "<=" 1.5
done
if ((missed > 0)); then
  echo "$missed goals missed or without a value" >&2
  exit 1
fi
