#!/usr/bin/env bash
# Runs the storage benchmarks and prints, for each operation, the median
# time of ours over the median time of its baseline, with the goal.
#
# Usage: bench/run.sh BUILD_DIR [extra benchmark flags]
#
# Every benchmark is repeated 9 times, the repetitions of all benchmarks
# shuffled together, so that a slow spell of a shared machine falls on
# both sides of a pair alike; the medians come from this one run. The JSON
# results are kept in BUILD_DIR/bench/storage_bench.json. Exits non-zero
# when a goal is missed, a result is missing or a benchmark's own check of
# its result failed.
#
# BENCH_GOAL_FACTOR (default 1) scales every goal's allowance: below 1 the
# goals tighten, so that 0.1 shows what a missed goal looks like.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [benchmark flags]" >&2
  exit 2
fi
build=$1
shift
bench="$build/bench/storage_bench"
out="$build/bench/storage_bench.json"
if [[ ! -x "$bench" ]]; then
  echo "$bench is missing: build with -DITEMLIST_BENCH=ON first" >&2
  exit 2
fi

# Under the harness, whose keeper removes the benchmark's folder of files
# however it ends.
python3 "$(dirname "$0")/../tests/support/harness.py" run --no-display -- "$bench" \
  --benchmark_repetitions=9 \
  --benchmark_display_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out" --benchmark_out_format=json \
  "$@"

python3 - "$out" "${BENCH_GOAL_FACTOR:-1}" <<'EOF'
import json
import sys

UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

with open(sys.argv[1]) as f:
    results = json.load(f)["benchmarks"]
factor = float(sys.argv[2])
# A benchmark whose check of its own result failed leaves only its failed
# repetitions in the file, and no median.
errors = {r["run_name"]: r.get("error_message", "error") for r in results if r.get("error_occurred")}
median = {
    r["run_name"]: r["real_time"] * UNIT[r["time_unit"]]
    for r in results
    if r.get("aggregate_name") == "median"
}

def ms(name):
    return median[name] / 1e6

# ours, baseline, goal (the largest ratio ours / baseline allowed)
pairs = [
    ("split 1M items", "Split/1000000/real_time", "SplitBaseline/1000000/real_time", 1.5),
    ("join 1M items", "Join/1000000/real_time", "JoinBaseline/1000000/real_time", 1.2),
    ("read 10 MiB value", "IniRead/real_time", "IniReadBaseline/real_time", 2.0),
    ("write 10 MiB value", "IniWrite/real_time", "IniWriteBaseline/real_time", 2.0),
]

failed = False
for name, message in errors.items():
    failed = True
    print(f"ERROR in {name}: {message}")
print()
print("Median wall time, ours / baseline (same run):")
print(f"  {'operation':<22}{'ours ms':>10}{'base ms':>10}{'ratio':>8}{'goal':>8}  result")
for label, ours, base, goal in pairs:
    goal = round(goal * factor, 3)
    if ours not in median or base not in median:
        failed = True
        print(f"  {label:<22}{'not run':>10}{'':>18}{'<= ' + str(goal):>8}  FAIL")
        continue
    ratio = median[ours] / median[base]
    ok = ratio <= goal
    failed |= not ok
    print(f"  {label:<22}{ms(ours):>10.2f}{ms(base):>10.2f}{ratio:>8.2f}{'<= ' + str(goal):>8}  "
          f"{'PASS' if ok else 'FAIL'}")

print()
print("Write baselines: the goal compares against open + write + fsync of the same")
print("bytes (IniWriteBaseline); ours also writes a temporary file, renames it and")
print("syncs the folder. Without any fsync, for scale:")
if "IniWrite/real_time" in median and "IniWriteNoSync/real_time" in median:
    print(f"  write, no fsync: {ms('IniWriteNoSync/real_time'):.2f} ms; ours / that = "
          f"{median['IniWrite/real_time'] / median['IniWriteNoSync/real_time']:.2f} (no goal)")

# Growth from 100k to 1M items: 10 is linear. Caches make every loop grow a
# little faster than that, so ours is held against its baseline's growth.
print()
print("Growth from 100k to 1M items (10.0 is linear):")
print(f"  {'operation':<10}{'ours':>8}{'baseline':>10}{'ours/base':>11}{'goal':>8}  result")
for label, ours, base in [("split", "Split", "SplitBaseline"), ("join", "Join", "JoinBaseline")]:
    goal = round(1.3 * factor, 3)
    names = [f"{n}/{k}/real_time" for n in (ours, base) for k in (100000, 1000000)]
    if not all(n in median for n in names):
        failed = True
        print(f"  {label:<10}{'not run':>8}{'':>21}{'<= ' + str(goal):>8}  FAIL")
        continue
    g_ours = median[names[1]] / median[names[0]]
    g_base = median[names[3]] / median[names[2]]
    ok = g_ours / g_base <= goal
    failed |= not ok
    print(f"  {label:<10}{g_ours:>8.1f}{g_base:>10.1f}{g_ours / g_base:>11.2f}{'<= ' + str(goal):>8}  "
          f"{'PASS' if ok else 'FAIL'}")

sys.exit(1 if failed else 0)
EOF
