#!/usr/bin/env python3
"""Retry: the save at the close fails because the program's folder is
read-only and holds no settings file yet. The error box offers Retry (the
default) and Discard. The program runs as a user without root rights
(root passes every permission check, so as root the test drops to nobody).

    case                               what must happen
    retry once the folder is writable  Return while the folder is still
                                       read-only shows the box again; the
                                       folder made writable, Return saves
    escape discards                    the run ends, still no file
    closing the box discards           the same, the box closed as a window
                                       manager closes it
    disk full midway of a save in      the file, in the read-only folder,
    place, then room again             is written in place, and its write
                                       fails midway with ENOSPC (fullwrite.so,
                                       once); while the box shows, the file
                                       holds its whole old content and no
                                       backup is left; Return saves

Every run ends with status 0 and leaves nothing beside the settings file."""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib as F  # noqa: E402

SAVED = F.settings_text(b"")
# The list of the save in place, stored with blanks that the save trims,
# and where its write finds the disk full: past the value's start.
ITEMS = [b"item%05d" % i for i in range(2000)]
OLD = F.settings_text(b" ; ".join(ITEMS))
NEW = F.settings_text(b";".join(ITEMS))
FULL_AT = 8192


def wait_box(program, besides=None):
    """The error box: a window besides Form1 (and besides the box besides)."""
    return program.wait_window(None, timeout=30, besides=(besides,))


def close_to_box(args, xvfb, folder, prefix, name, failures, **options):
    """Starts the program of folder, made read-only, and closes its window;
    returns the program and the error box its save shows, or None."""
    if os.geteuid() == 0:
        folder.give_to_nobody()
    os.chmod(folder.path, 0o555)
    program = F.start(args, xvfb, folder, prefix=prefix, **options)
    window = failures.expect(name, program.main_window)
    if window is None:
        return None
    program.close_window(window)
    box = wait_box(program)
    if not failures.check(box is not None, "%s: no error box after the close (exit %s, stderr: %s)"
                          % (name, program.process.poll(), program.stderr().strip())):
        program.kill()
        return None
    return program, box


def run_case(args, xvfb, prefix, name, failures):
    folder = F.Folder(args.program)
    try:
        shown = close_to_box(args, xvfb, folder, prefix, name, failures)
        if shown is None:
            return
        program, box = shown
        if name == "retry once the folder is writable":
            program.press(box, "Return")
            again = wait_box(program, besides=box)
            if not failures.check(again is not None and program.process.poll() is None,
                                  "%s: Retry in a folder still read-only did not ask again (exit %s)"
                                  % (name, program.process.poll())):
                program.kill()
                return
            os.chmod(folder.path, 0o755)
            program.press(again, "Return")
            expected = SAVED
        elif name == "escape discards":
            program.press(box, "Escape")
            expected = None
        else:
            program.close_window(box)
            expected = None
        status = program.wait(30)
        failures.check(status == 0, "%s: exit status %s" % (name, status))
        if status is None:
            program.kill()
        os.chmod(folder.path, 0o755)
        after = F.read_bytes(folder.settings) if os.path.exists(folder.settings) else None
        failures.check(after == expected, "%s: the settings file holds %r, expected %r" % (name, after, expected))
        failures.check(not folder.leftovers(), "%s: files left beside the settings file: %s"
                       % (name, folder.leftovers()))
        failures.check("Cannot save the settings file" in program.stderr(),
                       "%s: the failed save was not reported on stderr: %r" % (name, program.stderr()))
    finally:
        os.chmod(folder.path, 0o755)
        folder.remove()


def run_full_midway(args, xvfb, prefix, name, failures):
    """The save in place whose write finds the disk full midway, once."""
    folder = F.Folder(args.program)
    state = os.path.join(folder.runtime, "state", "itemlist")

    def backups():
        return sorted(n for n in os.listdir(state) if ".inplace" in n) if os.path.isdir(state) else []

    try:
        F.write_bytes(folder.settings, OLD)
        full = F.driver.shared_copy(args.full_disk, 0o755)
        env = {"LD_PRELOAD": full, "ITEMLIST_FULL_FILE": os.path.basename(folder.settings),
               "ITEMLIST_FULL_AT": str(FULL_AT), "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}
        # A sanitizer build wants its own runtime loaded first.
        F.harness.add_option(env, "ASAN_OPTIONS", "verify_asan_link_order=0")
        shown = close_to_box(args, xvfb, folder, prefix, name, failures, program_env=env)
        if shown is None:
            return
        program, box = shown
        failures.check("No space left on device (pwrite, ENOSPC)" in program.stderr(),
                       "%s: the box's reason is not the full disk: %r" % (name, program.stderr()))
        failures.check("could not be" not in program.stderr(),
                       "%s: the old content was not put back: %r" % (name, program.stderr()))
        failures.check(F.read_bytes(folder.settings) == OLD, "%s: the file holds %s while the box shows, not its "
                       "old content" % (name, F.describe(F.read_bytes(folder.settings))))
        failures.check(not backups(), "%s: the failed save left %s in the state folder" % (name, backups()))
        program.press(box, "Return")
        status = program.wait(30)
        failures.check(status == 0, "%s: exit status %s after Retry" % (name, status))
        if status is None:
            program.kill()
        failures.check(F.read_bytes(folder.settings) == NEW, "%s: the file holds %s after Retry, not the new list"
                       % (name, F.describe(F.read_bytes(folder.settings))))
        failures.check(not backups(), "%s: the save left %s in the state folder" % (name, backups()))
        failures.check(not folder.leftovers(), "%s: files left beside the settings file: %s"
                       % (name, folder.leftovers()))
    finally:
        os.chmod(folder.path, 0o755)
        folder.remove()


def main():
    args = F.parse_args()
    prefix = F.unprivileged_prefix()
    failures = F.Failures()
    names = ["retry once the folder is writable", "escape discards", "closing the box discards",
             "disk full midway of a save in place, then room again"]
    passed = 0
    with F.Xvfb() as xvfb:
        for name in names:
            before = len(failures.messages)
            (run_full_midway if name.startswith("disk full") else run_case)(args, xvfb, prefix, name, failures)
            ok = len(failures.messages) == before
            passed += ok
            F.log("%-35s %s" % (name, "ok" if ok else "FAILED"))
    F.write_figures(args, "save_retry", {"cases": len(names), "passed": passed})
    failures.finish("save_retry")


if __name__ == "__main__":
    main()
