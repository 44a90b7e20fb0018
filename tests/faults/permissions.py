#!/usr/bin/env python3
"""Permissions: the program run by a user without root rights (root passes
every permission check, so as root the test drops to nobody) on a settings
file or folder that forbids a step. Every case either saves correctly or
shows the error box, and loses nothing: the file holds the whole old
content or the whole new one, with its other sections, and keeps its mode.

    case                          what must happen
    read-only file, open folder   saved or refused (see below), nothing lost
    open file, read-only folder   saved in place: the same file, new content
    read-only file and folder     error box at the close, file untouched
    no file, read-only folder     error box at the close, still no file
    unreadable file               error box at the start, no window, and the
                                  file untouched: never saved over

A read-only file in a folder that its user may write: the save replaces the
file through the folder (a new file renamed over it), as the folder's
permission allows, and the new file keeps the read-only mode. The test
accepts either that or a refusal with the error box, and reports which."""

import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib as F  # noqa: E402

OLD = (b"[Before]\nkeep=1\n"
       b"[Last Used Items]\nString=alpha ; beta ; gamma\n"
       b"[After]\nx=y\n")
NEW = OLD.replace(b"alpha ; beta ; gamma", b"alpha;beta;gamma")

# name, file mode (None: no file), folder mode, what must happen
CASES = [
    ("read-only file, open folder", 0o444, 0o755, "saved or refused"),
    ("open file, read-only folder", 0o644, 0o555, "saved in place"),
    ("read-only file and folder", 0o444, 0o555, "refused"),
    ("no file, read-only folder", None, 0o555, "refused"),
    ("unreadable file", 0o000, 0o755, "unreadable"),
]


def snapshot(path):
    """The file's bytes and the facts a save would change; None: no file.
    As root the bytes of an unreadable file can be read too."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    try:
        data = F.read_bytes(path)
    except PermissionError:
        data = None
    return {"bytes": data, "inode": st.st_ino, "mode": st.st_mode & 0o7777, "mtime": st.st_mtime_ns}


def run_case(args, xvfb, prefix, case, failures):
    name, file_mode, folder_mode, expected = case
    folder = F.Folder(args.program)
    try:
        if file_mode is not None:
            F.write_bytes(folder.settings, OLD)
        if os.geteuid() == 0:
            folder.give_to_nobody()
        if file_mode is not None:
            os.chmod(folder.settings, file_mode)
        os.chmod(folder.path, folder_mode)
        before = snapshot(folder.settings)
        time.sleep(0.01)  # a rewrite would show in the modification time

        program = F.start(args, xvfb, folder, prefix=prefix)
        if expected == "unreadable":
            title = failures.expect(name, program.box_then_end)
            failures.check(F.MAIN_CAPTION not in program.titles_seen, "%s: the window was shown" % name)
            outcome = "box at the start" if title is not None else "no box"
        else:
            window = failures.expect(name, program.main_window)
            if window is None:
                return name, "no window"
            what, status, title = program.close_and_see(window)
            failures.check(what != "hung", "%s: neither the end nor an error box came after the close" % name)
            failures.check(status == 0, "%s: exit status %s" % (name, status))
            outcome = {"ended": "saved", "box": "error box at the close"}.get(what, what)
            allowed = {"saved in place": ["saved"], "refused": ["error box at the close"],
                       "saved or refused": ["saved", "error box at the close"]}[expected]
            failures.check(outcome in allowed, "%s: %s, where %s was expected" % (name, outcome, expected))
            if what == "box":
                failures.check("Cannot save the settings file" in program.stderr(),
                               "%s: the failed save was not reported on stderr: %r" % (name, program.stderr()))
                F.log("  %s: %s" % (name, [line for line in program.stderr().splitlines() if "Cannot" in line]))
        os.chmod(folder.path, 0o755)
        after = snapshot(folder.settings)
        if outcome == "saved":
            failures.check(after is not None and after["bytes"] == NEW,
                           "%s: the file holds %s, not the new list" % (name, after and F.describe(after["bytes"])))
            failures.check(after is not None and after["mode"] == before["mode"],
                           "%s: the mode changed from %o to %o" % (name, before["mode"], after and after["mode"]))
            if expected == "saved in place":
                failures.check(after is not None and after["inode"] == before["inode"],
                               "%s: the file was replaced, not written in place" % name)
            if after is not None and after["inode"] != before["inode"]:
                outcome += " (file replaced by a new one, mode %o kept)" % after["mode"]
            elif after is not None:
                outcome += " (in place)"
        else:
            failures.check(after == before, "%s: the file changed: %s -> %s" % (name, describe(before),
                                                                              describe(after)))
        failures.check(not folder.leftovers(), "%s: files left beside the settings file: %s"
                       % (name, folder.leftovers()))
        return name, outcome
    finally:
        os.chmod(folder.path, 0o755)
        folder.remove()


def describe(snap):
    if snap is None:
        return "no file"
    return "%s mode %o inode %d" % (F.describe(snap["bytes"] or b""), snap["mode"], snap["inode"])


def main():
    args = F.parse_args()
    prefix = F.unprivileged_prefix()
    failures = F.Failures()
    outcomes = []
    with F.Xvfb() as xvfb:
        for case in CASES:
            before = len(failures.messages)
            name, outcome = run_case(args, xvfb, prefix, case, failures)
            passed = len(failures.messages) == before
            outcomes.append((name, outcome, passed))
            F.log("%-30s %-8s %s" % (name, "ok" if passed else "FAILED", outcome))
    F.write_figures(args, "permissions", {
        "cases": len(outcomes), "passed": sum(1 for o in outcomes if o[2]),
        "note": "read-only file in an open folder: " + outcomes[0][1],
        "outcomes": {n: o for n, o, _ in outcomes}})
    failures.finish("permissions")


if __name__ == "__main__":
    main()
