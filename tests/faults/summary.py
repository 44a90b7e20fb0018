#!/usr/bin/env python3
"""Prints the figures that the fault tests of this run left behind, in the
form the README's reliability section quotes them."""

import json
import os
import sys


def main():
    folder = sys.argv[1]
    figures = {}
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".json"):
                with open(os.path.join(folder, name)) as f:
                    figures[name[:-5]] = json.load(f)
    print("Fault test figures of this run")
    kill = figures.get("killed_while_saving")
    if kill:
        print("  killed while saving (%d items, %d bytes): %d trials, %d killed, %d files intact, %d corrupt "
              "(kills before the write %d, during it %d, after the rename %d; %d ended by themselves)"
              % (kill["items"], kill["old_bytes"], kill["trials"], kill["killed"], kill["intact"],
                 kill["corrupt"], kill["before_write"], kill["during_write"], kill["after_rename"],
                 kill["ended_by_itself"]))
    damaged = figures.get("damaged_files")
    if damaged:
        print("  damaged settings files: %d tried (%d committed, %d made at run time), %d started, %d reported "
              "as unreadable; %d of %d bytes outside the value preserved, %d files changed outside it"
              % (damaged["files"], damaged["committed"], damaged["generated"], damaged["started"],
                 damaged["reported"], damaged["bytes_preserved"], damaged["bytes_outside_value"],
                 damaged["files_changed_outside_value"]))
    for name in ("power_loss", "power_loss_all"):
        paths = figures.get(name, {}).get("paths", {})
        for what, entry in sorted(paths.items(), key=lambda p: (p[1]["items"], p[1]["path"])):
            print("  power loss, %s: %d states built (%s), %d distinct files: %d old list, %d new, %d mixed, "
                  "%d errors; %d of %d started under Xvfb closed with the list they loaded"
                  % (what, entry["states"], entry["built"], entry["files"], entry["old"], entry["new"],
                     entry["mixed"], entry["error"], entry["started_ok"], entry["started"]))
    for name in ("disk_full", "permissions", "two_programs"):
        entry = figures.get(name)
        if entry:
            print("  %s: %d cases, %d passed" % (name.replace("_", " "), entry["cases"], entry["passed"])
                  + ("" if not entry.get("note") else "; " + entry["note"]))
    missing = [n for n in ("killed_while_saving", "damaged_files", "disk_full", "permissions", "two_programs",
                           "power_loss")
               if n not in figures]
    if missing:
        print("  no figures from: %s (skipped, failed or not run)" % ", ".join(missing))
    return 0


if __name__ == "__main__":
    sys.exit(main())
