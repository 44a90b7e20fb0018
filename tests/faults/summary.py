#!/usr/bin/env python3
"""Runs after the fault tests: checks the figures they left against what a
pass means, prints them in the form the README's reliability section quotes
them, and removes them, so that the next run starts without stale figures.

Fails when a figures file cannot be read, lacks a figure, or its figures
show a fault (a corrupt file, a byte changed outside the value, a case that
did not pass). A test that was skipped leaves no figures; that is said, not
failed."""

import json
import os
import sys

TESTS = ("killed_while_saving", "killed_while_saving_in_place", "damaged_files", "disk_full", "permissions",
         "save_retry", "two_programs", "shared_file", "power_loss")
# Run only when asked for (ITEMLIST_ALL_CRASH_STATES); checked when present.
OPTIONAL = ("power_loss_all",)

# What each test's figures must show for a pass: (what, holds(figures)).
KILLED = [
    ("no corrupt file", lambda f: f["corrupt"] == 0),
    ("every trial left an intact file", lambda f: f["intact"] == f["trials"]),
    ("every trial killed or ended by itself", lambda f: f["killed"] + f["ended_by_itself"] == f["trials"]),
]

PASS = {
    "killed_while_saving": KILLED,
    "killed_while_saving_in_place": KILLED + [("a file torn by a kill", lambda f: f["torn_by_kill"] > 0)],
    "damaged_files": [
        ("every byte outside the value preserved", lambda f: f["bytes_preserved"] == f["bytes_outside_value"]),
        ("no file changed outside the value", lambda f: f["files_changed_outside_value"] == 0),
        ("every file started or reported", lambda f: f["started"] + f["reported"] == f["files"]),
    ],
    **{name: [("every case passed", lambda f: f["passed"] == f["cases"] > 0)]
       for name in ("disk_full", "permissions", "save_retry", "two_programs", "shared_file")},
    **{name: [
        ("a state of every path", lambda f: len(f["paths"]) > 0),
        ("no mix on either path", lambda f: all(e["mixed"] == 0 for e in f["paths"].values())),
        ("a torn file on the in-place path, loaded whole", lambda f: all(
            e["torn"] > 0 for e in f["paths"].values() if e["path"] == "in place" and e["items"] > 2)),
        ("no state that failed to load", lambda f: all(e["error"] == 0 for e in f["paths"].values())),
        ("every start closed with the list it loaded",
         lambda f: all(e["started_ok"] == e["started"] for e in f["paths"].values())),
    ] for name in ("power_loss", "power_loss_all")},
}


def power_loss_lines(f):
    return "\n  ".join(
        "power loss, %s: %d states built (%s), %d distinct files: %d old list, %d new, %d mixed, "
        "%d errors (%d with the settings file torn); %d of %d started under Xvfb closed with the list they loaded"
        % (what, e["states"], e["built"], e["files"], e["old"], e["new"], e["mixed"], e["error"], e["torn"],
           e["started_ok"], e["started"])
        for what, e in sorted(f["paths"].items(), key=lambda p: (p[1]["items"], p[1]["path"])))


LINES = {
    "killed_while_saving": lambda k: (
        "killed while saving (%d items, %d bytes): %d trials, %d killed, %d files intact, %d corrupt "
        "(kills before the write %d, during it %d, after the rename %d; %d ended by themselves)"
        % (k["items"], k["old_bytes"], k["trials"], k["killed"], k["intact"], k["corrupt"], k["before_write"],
           k["during_write"], k["after_rename"], k["ended_by_itself"])),
    "killed_while_saving_in_place": lambda k: (
        "killed while saving in place (%d items, %d bytes): %d trials, %d killed, %d files intact after the next "
        "start, %d corrupt, %d torn by the kill (kills before the write %d, during it %d, after it "
        "%d; %d ended by themselves)"
        % (k["items"], k["old_bytes"], k["trials"], k["killed"], k["intact"], k["corrupt"], k["torn_by_kill"],
           k["before_write"], k["during_write"], k["after_rename"], k["ended_by_itself"])),
    "damaged_files": lambda d: (
        "damaged settings files: %d tried (%d committed, %d made at run time), %d started, %d reported "
        "as unreadable; %d of %d bytes outside the value preserved, %d files changed outside it"
        % (d["files"], d["committed"], d["generated"], d["started"], d["reported"], d["bytes_preserved"],
           d["bytes_outside_value"], d["files_changed_outside_value"])),
    **{name: (lambda e, name=name: "%s: %d cases, %d passed" % (name.replace("_", " "), e["cases"], e["passed"])
              + ("; " + e["note"] if e.get("note") else ""))
       for name in ("disk_full", "permissions", "save_retry", "two_programs", "shared_file")},
    "power_loss": power_loss_lines,
    "power_loss_all": power_loss_lines,
}


def main():
    folder = sys.argv[1]
    faults = []
    print("Fault test figures of this run")
    missing = []
    for name in TESTS + OPTIONAL:
        path = os.path.join(folder, name + ".json")
        if not os.path.isfile(path):
            if name in TESTS:
                missing.append(name)
            continue
        try:
            with open(path) as f:
                figures = json.load(f)
            print("  " + LINES[name](figures))
            faults += ["%s: not %s" % (name, what) for what, holds in PASS[name] if not holds(figures)]
        except (OSError, ValueError, KeyError, TypeError) as error:
            faults.append("%s: its figures cannot be read (%s: %s)" % (name, type(error).__name__, error))
        os.remove(path)
    if missing:
        print("  no figures from: %s (skipped, failed or not run)" % ", ".join(missing))
    for fault in faults:
        print("FAIL: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
