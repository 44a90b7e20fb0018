#!/usr/bin/env bash
# The start against a session bus and a session manager that accept and
# never answer, under a private Xvfb and session bus: the time until the
# program's window shows (startup_probe), median of REPS runs each, with no
# bus, with the private bus and a stand-in settings portal that answers
# dark, with the silent bus, and with the silent session manager. Goal:
# with either of them silent, the window shows within a second of the
# start with no bus. Exits 1 when a goal is missed or a figure is missing.
#
# Usage: bench/startup/stuck_bus.sh BUILD_DIR [REPS]   (REPS defaults to 7)
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [REPS]}
reps=${2:-7}
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "REPS must be a whole number of 1 or more, not '$reps'" >&2; exit 2; }
build=$(cd "$build" && pwd)
probe=$build/bench/startup/startup_probe
for file in "$probe" "$build/itemlist"; do
  [[ -x $file ]] || { echo "missing $file: build the target startup_bench first" >&2; exit 1; }
done
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# Again under the harness: a private X server, session bus, runtime folder
# and TMPDIR, all removed however the run ends.
if [[ -z ${ITEMLIST_HARNESS:-} ]]; then
  exec python3 "$source_dir/tests/support/harness.py" run --session-bus -- "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d "$TMPDIR/itemlist-stuck-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/itemlist" "$work/itemlist"

# The portal and the silent server end with this script: each reads its
# standard input, a pipe from here, and quits at its end.
coproc PORTAL { exec /usr/bin/python3 "$source_dir/tests/e2e/tools/portal.py" --color-scheme 1; }
read -r -t 20 -u "${PORTAL[0]}" said || true
[[ ${said:-} == ready ]] || { echo "the stand-in settings portal did not start" >&2; exit 1; }
exec {silent_pipe}> >(exec python3 -c '
import sys
sys.path.insert(0, sys.argv[2])
import harness
silent = harness.FakeDisplay.at_path("silent", sys.argv[1])
print("ready", flush=True)
sys.stdin.read()' "$work/silent" "$source_dir/tests/support" >"$work/silent.ready")
for ((i = 0; i < 200; i++)); do
  [[ $(cat "$work/silent.ready" 2>/dev/null) == ready ]] && break
  sleep 0.1
done
[[ $(cat "$work/silent.ready" 2>/dev/null) == ready ]] || { echo "the silent server did not start" >&2; exit 1; }
live=$DBUS_SESSION_BUS_ADDRESS

median_shown() { # ENV...: the median of REPS starts' "ms to window shown"
  local i
  for ((i = 0; i < reps; i++)); do
    printf '[Last Used Items]\nString=alpha;beta\n' >"$work/itemlist.ini"
    env "$@" "$probe" "$work/itemlist" 2>/dev/null | awk '$4 == 0 {print $1}'
  done | sort -g | awk '{v[NR] = $1} END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
none=$(median_shown DBUS_SESSION_BUS_ADDRESS=disabled:)
portal=$(median_shown DBUS_SESSION_BUS_ADDRESS="$live")
bus=$(median_shown DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent")
manager=$(median_shown DBUS_SESSION_BUS_ADDRESS=disabled: SESSION_MANAGER="local/$(hostname):$work/silent")

echo "Window shown, median of $reps starts (ms)"
printf '%-40s %8s\n' "no session bus" "${none:--}" "session bus with the portal (dark)" "${portal:--}" \
  "silent session bus" "${bus:--}" "silent session manager" "${manager:--}"
missed=0
for pair in "silent session bus:$bus" "silent session manager:$manager"; do
  label=${pair%%:*} value=${pair#*:}
  result=$(awk -v v="$value" -v n="$none" 'BEGIN { if (v == "" || n == "") print "MISSING"; else print (v - n <= 1000) ? "met" : "MISSED" }')
  [[ $result == met ]] || missed=$((missed + 1))
  printf '%-40s %8s ms over no bus, goal <= 1000: %s\n' "$label" "$(awk -v v="$value" -v n="$none" 'BEGIN { if (v != "" && n != "") printf "%.1f", v - n }')" "$result"
done
[[ -n $portal ]] || { echo "no figure with the portal" >&2; missed=$((missed + 1)); }
if ((missed > 0)); then
  echo "$missed goals missed or without a value" >&2
  exit 1
fi
