#!/usr/bin/env bash
# Runs the command benchmark on a million, ten million and a hundred million
# items and prints, for each command, the median and the slowest of 31
# single presses in ms, against the goal for the commands as the user
# presses them, and for the keys and the wheel in the list: one frame
# (16 ms) for the median at a million items, 100 ms for the slowest press
# at ten million, and 100 ms for the median at a hundred million (a run of
# some 2 GB of memory and a minute). The list's own commands are held to the same goals:
# Move to Top and to Bottom, the menu opened, a drop, and the undo and the
# redo of each command; a drag's frame (the pointer moved over the list, a
# step of its scrolling at the edge) to one frame at every size, and each
# undo step to the bytes of the one text it gives back. The window keeps
# the journal of its changes as the program does, and every press pays for
# it; Up, New, Edit and Delete are also timed until their change is on the
# disk, held to the commands' goals. Delete's
# confirmation has 100 ms to appear, also for an item of a million
# characters. The rows marked "part" time a piece of a
# command (its list work without the dialog, or a dialog alone) and have no
# goal of their own. New with a value of 50,000,000 bytes pasted into its
# field is held to its own goals: a key answered in 100 ms (median), the
# open dialog's idle processor time at most 5% of one core, and a peak
# memory growth of at most 4 times the value's bytes.
#
# Usage: bench/commands/run.sh BUILD_DIR [extra benchmark flags]
#
# The JSON results are kept in BUILD_DIR/bench/commands/commands_bench-N.json,
# the program's own output in commands_bench-N.log beside it, N the items.
# Exits non-zero when a command misses the goal, a row or figure has no
# result or a press failed the benchmark's own check of what it did.
#
# BENCH_GOAL_FACTOR (default 1) scales the goals: below 1 it tightens, so
# that 0.1 shows what a missed goal looks like.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [benchmark flags]" >&2
  exit 2
fi
build=$1
shift
bench="$build/bench/commands/commands_bench"
if [[ ! -x "$bench" ]]; then
  echo "$bench is missing: build with -DITEMLIST_BENCH=ON first" >&2
  exit 2
fi

failed=0
# ITEMS:GOAL_MS:WHAT the goal holds, the median or the slowest press too.
for run in 1000000:16:median 10000000:100:slowest 100000000:100:median; do
  IFS=: read -r items goal held <<<"$run"
  out="$build/bench/commands/commands_bench-$items.json"
  log="$build/bench/commands/commands_bench-$items.log"
  # Under the harness, whose keeper gives the run a runtime folder of its
  # own and removes it however the run ends: Qt would make one in /tmp.
  if ! QT_QPA_PLATFORM=offscreen python3 "$(dirname "$0")/../../tests/support/harness.py" run --no-display -- \
    "$bench" --items="$items" --benchmark_out="$out" --benchmark_out_format=json "$@" >"$log" 2>&1; then
    cat "$log" >&2
    exit 2
  fi
  python3 - "$out" "$items" "$goal" "${BENCH_GOAL_FACTOR:-1}" "$held" <<'PY' || failed=1
import json
import sys

UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
ITEMS = int(sys.argv[2])
GOAL_MS = round(float(sys.argv[3]) * float(sys.argv[4]), 3)
# Whether the slowest press is held to the commands' goal too.
SLOWEST = sys.argv[5] == "slowest"

with open(sys.argv[1]) as f:
    results = json.load(f)["benchmarks"]
stats = {}
presses = {}  # each press's own record, by its row
for r in results:
    if r.get("error_occurred"):
        stats.setdefault(r["run_name"], {})["error"] = r.get("error_message", "error")
    elif r.get("run_type") == "aggregate":
        stats.setdefault(r["run_name"], {})[r["aggregate_name"]] = r["real_time"] * UNIT[r["time_unit"]]
    elif r.get("run_type") == "iteration":
        presses.setdefault(r["run_name"], []).append(r)

WHERE = ["top", "middle", "bottom"]


def by_place(label, name, goal=True):
    """A command's rows for the item at the top, in the middle and at the
    bottom."""
    return [(f"{label}, item at the {where}", f"{name}/top_middle_bottom:{i}", goal) for i, where in enumerate(WHERE)]


rows = by_place("Up", "Up") + by_place("Down", "Down") + by_place("Delete Yes", "Delete")
rows += [(f"  list work only, {where}", f"DeleteListWork/top_middle_bottom:{i}", False) for i, where in enumerate(WHERE)]
rows += [
    ("New, accepted", "New", True),
    ("  list work only", "NewListWork", False),
    ("Edit, accepted", "Edit", True),
    ("  list work only", "EditListWork", False),
    ("confirmation dialog alone", "ConfirmDialog", False),
    ("input dialog alone", "InputDialog", False),
    ("Update", "Update", True),
    ("Up, first change after Update", "UpAfterUpdate", True),
    ("first drop-down after Update", "FirstDropDown", True),
]
# The list's own commands; a drag's frame times itself, to one frame. The
# top item has no Move to Top, the bottom item no Move to Bottom.
rows += by_place("Move to Top", "MoveToTop")[1:] + by_place("Move to Bottom", "MoveToBottom")[:2]
rows += [
    ("menu opened by a right-click", "ContextMenu", True),
    ("drop, top item below the last", "Drop", True),
]
UNDONE = ["New", "Edit", "Delete, top item", "Delete, bottom item", "Up", "Down", "Move to Top, bottom item",
          "Move to Bottom, top item", "the drop"]
for i, what in enumerate(UNDONE):
    rows.append((f"Undo of {what}", f"Undo/command:{i}", True))
for i, what in enumerate(UNDONE):
    rows.append((f"Redo of {what}", f"Redo/command:{i}", True))
rows.append(("drag frame, pointer moved", "DragFrame/middle_edge:0", 16.0, "manual_time"))
rows.append(("drag frame, scrolling at an edge", "DragFrame/middle_edge:1", 16.0, "manual_time"))
# The keys and the wheel in the list, and the confirmation appearing; these
# time themselves (manual_time), and the confirmation's goal is its own.
KEYS = ["Up", "Down", "PageUp", "PageDown", "Home", "End"]
for i, key in enumerate(KEYS):
    rows.append((f"{key} key in the list", f"Key/up_down_pageup_pagedown_home_end:{i}", True, "manual_time"))
for i, way in enumerate(["down", "up"]):
    rows.append((f"wheel {way}, one notch", f"Wheel/down_up:{i}", True, "manual_time"))
for i, where in enumerate(["no item starts with", "only the item above has"]):
    rows.append((f"a letter {where}", f"Letter/none_above:{i}", True, "manual_time"))
for length, label in [(5, "5"), (1000000, "1,000,000")]:
    rows.append((f"confirmation up, {label} chars", f"Confirm/length:{length}", 100.0, "manual_time"))
# Paste Items, Find and Copy All Items, each with a goal of its own: the
# paste of a million lines, half of them refused, answers within a second;
# Find goes round the whole list within 100 ms, as a letter typed does;
# Copy All, run up to ten million items, well under a second.
rows.append(("Paste, 1,000,000 lines, half refused", "Paste", 1000.0, "manual_time"))
for i, what in enumerate(["F3, round to the item above", "Shift+F3, round to one below", "F3, no item holds it"]):
    rows.append((f"Find: {what}", f"Find/above_below_none:{i}", 100.0, "manual_time"))
if ITEMS <= 10_000_000:
    rows.append(("Copy All Items", "CopyAll", 500.0, "manual_time"))
# A press until the journal's thread has its change on the disk, held to
# the commands' goal.
for i, what in enumerate(["Up", "New", "Edit", "Delete"]):
    rows.append((f"{what}, until on the disk", f"Durable/up_new_edit_delete:{i}", True))

failed = False
# A failed check anywhere fails the run, also in a benchmark no row names.
for name, s in stats.items():
    if "error" in s:
        failed = True
        print(f"ERROR in {name}: {s['error']}")
print(f"Commands on {ITEMS:,} items, one press per repetition (31), wall time in ms"
      + (", the goal held by the median and the slowest press alike:" if SLOWEST else ":"))
print(f"  {'command':<36}{'median':>9}{'max':>9}  goal")
for label, name, goal, *clock in rows:
    key = f"{name}/iterations:1/repeats:31/{clock[0] if clock else 'real_time'}"
    s = stats.get(key)
    if s is None or "error" in s or "median" not in s:
        failed = True
        print(f"  {label:<36}{'not run' if s is None else 'failed':>9}{'':>9}  FAIL")
        continue
    median, worst = s["median"], s.get("max", float("nan"))
    if goal:
        limit = GOAL_MS if goal is True else round(goal * float(sys.argv[4]), 3)
        both = SLOWEST and goal is True
        ok = median <= limit and (not both or worst <= limit)
        failed |= not ok
        verdict = f"{'both ' if both else ''}<= {limit:g}  {'PASS' if ok else 'FAIL'}"
    else:
        verdict = "(part)"
    print(f"  {label:<36}{median:>9.2f}{worst:>9.2f}  {verdict}")

# What the step of each command holds, press by press: the bytes of the
# one text it gives back, no more.
print("What an undo step holds, in bytes, the most of 31 steps:")
print(f"  {'command':<36}{'step':>9}{'its text':>9}  goal")
for i, what in enumerate(UNDONE):
    steps = presses.get(f"Undo/command:{i}/iterations:1/repeats:31/real_time", [])
    if len(steps) != 31 or any("step_bytes" not in r for r in steps):
        failed = True
        print(f"  {what:<36}{'not run':>9}{'':>9}  FAIL")
        continue
    ok = all(r["step_bytes"] == r["item_bytes"] for r in steps)
    failed |= not ok
    print(f"  {what:<36}{max(r['step_bytes'] for r in steps):>9.0f}{max(r['item_bytes'] for r in steps):>9.0f}"
          f"  each its text  {'PASS' if ok else 'FAIL'}")

# Copy All's peak memory growth over the bytes of the items: the text as
# bytes and as characters, at most four times the items' bytes.
if ITEMS <= 10_000_000:
    copies = [r["peak_growth"] for r in presses.get("CopyAll/iterations:1/repeats:31/manual_time", [])
              if "peak_growth" in r]
    growth = max(copies, default=None)
    limit = round(4.0 * float(sys.argv[4]), 4)
    ok = growth is not None and growth <= limit
    failed |= not ok
    print(f"Copy All Items, peak memory growth over the items' bytes: "
          f"{'not run' if growth is None else f'{growth:.3g}'}  <= {limit:g}  {'PASS' if ok else 'FAIL'}")

# New with a value of 50,000,000 bytes pasted into its field: one press,
# whose figures are counters of its run (long_value_bench.cpp).
FACTOR = float(sys.argv[4])
LONG = "NewLongValue/iterations:1/real_time"
run = next((r for r in results if r.get("run_name") == LONG and r.get("run_type") == "iteration"), None)
print("New with a value of 50,000,000 bytes pasted into its field, one press:")
print(f"  {'figure':<32}{'value':>9}  goal")
for label, counter, goal in [
    ("a key answered, median, ms", "key_ms", 100.0),
    ("a key answered, slowest, ms", "key_max_ms", None),
    ("the paste answered, ms", "paste_ms", None),
    ("idle processor, cores", "idle_cpu", 0.05),
    ("peak memory growth / value", "peak_growth", 4.0),
]:
    value = None if run is None or run.get("error_occurred") else run.get(counter)
    if value is None or value < 0:
        failed = True
        print(f"  {label:<32}{'not run' if run is None else 'failed':>9}  FAIL")
        continue
    if goal is None:
        print(f"  {label:<32}{value:>9.3g}  (no goal)")
        continue
    limit = round(goal * FACTOR, 4)
    ok = value <= limit
    failed |= not ok
    print(f"  {label:<32}{value:>9.3g}  <= {limit:g}  {'PASS' if ok else 'FAIL'}")
sys.exit(1 if failed else 0)
PY
done
exit "$failed"
