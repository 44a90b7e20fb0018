#!/usr/bin/env python3
"""A settings file that a save cannot simply replace: one shared with a
second name, one mounted on its own, and one that a second copy of the
program starts on while the first writes it in place. The list is stored
with blanks around its separators, so the close writes a shorter file (the
trimmed join) without an edit.

    case                              what must happen
    a second name (a hard link)       the file is written in place: both
                                      names hold the new list, one file
    mounted on its own (bind mount,   the rename over it fails (EBUSY), so
    as root, in a mount namespace of  the file is written in place: the
    the program's own)                mounted file holds the new list
    renamed over refused (EBUSY       the same, for a user without root too
    from brokencalls.so)
    a start while a save in place     the save's write is held midway
    is midway                         (pausedwrite.so), the file half
                                      written; a second copy, with a state
                                      folder of its own as another user's
                                      copy has, starts and must wait: it
                                      shows no window until the save is
                                      let go on, then loads the whole new
                                      list, and its own close saves it

Every run ends with status 0, leaves nothing beside the settings file and
no backup in its state folder. The bind mount needs root; for a user
without root that case reports itself skipped, with the reason."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib as F  # noqa: E402

ITEMS = [b"item%06d" % i for i in range(200_000)]
OLD = F.settings_text(b" ; ".join(ITEMS))
NEW = F.settings_text(b";".join(ITEMS))
# Where the held write stops: well inside the new content.
PAUSE_AT = 1 << 20


def backups(folder, state="state"):
    path = os.path.join(folder.runtime, state, "itemlist")
    return sorted(n for n in os.listdir(path) if ".inplace" in n) if os.path.isdir(path) else []


def close_and_check(program, folder, failures, name, holder=None):
    """Closes the program's window; checks its end, its save into holder
    (the settings file where None) and what it left."""
    window = failures.expect(name, program.main_window)
    if window is None:
        program.kill()
        return
    program.close_window(window)
    status = program.wait(60)
    failures.check(status == 0, "%s: exit status %s (%s)" % (name, status, program.stderr().strip()))
    if status is None:
        program.kill()
    saved = F.read_bytes(holder or folder.settings)
    failures.check(saved == NEW, "%s: the file holds %s, not the new list" % (name, F.describe(saved)))
    failures.check("Cannot save" not in program.stderr(), "%s: the save failed: %s" % (name, program.stderr()))
    failures.check(not folder.leftovers(), "%s: files left beside the settings file: %s" % (name, folder.leftovers()))
    failures.check(not backups(folder), "%s: backups left in the state folder: %s" % (name, backups(folder)))


def second_name(args, xvfb, folder, failures, name):
    other = os.path.join(folder.path, "second-name.ini")
    F.write_bytes(folder.settings, OLD)
    os.link(folder.settings, other)
    close_and_check(F.start(args, xvfb, folder), folder, failures, name)
    failures.check(os.path.samefile(other, folder.settings), "%s: the two names are two files now" % name)
    failures.check(F.read_bytes(other) == NEW, "%s: the second name holds %s"
                   % (name, F.describe(F.read_bytes(other))))


def bind_mount(args, xvfb, folder, failures, name):
    if os.geteuid() != 0:
        raise F.driver.Skipped("a bind mount needs root")
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if shutil.which("unshare") is None or subprocess.run(
            namespace + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        raise F.driver.Skipped("unshare cannot make a mount namespace here")
    mounted = os.path.join(tempfile.mkdtemp(prefix="itemlist-mounted-"), "mounted.ini")
    under = b"; the file the mount hides\n"
    F.write_bytes(mounted, OLD)
    F.write_bytes(folder.settings, under)
    # The mount is the program's own: it goes when the program ends.
    prefix = namespace + ["sh", "-c", 'mount --bind "$1" "$2" && exec "$3"', "sh", mounted, folder.settings]
    close_and_check(F.start(args, xvfb, folder, prefix=prefix), folder, failures, name, holder=mounted)
    failures.check(F.read_bytes(folder.settings) == under, "%s: the file under the mount was written" % name)


def rename_busy(args, xvfb, folder, failures, name):
    F.write_bytes(folder.settings, OLD)
    inode = os.stat(folder.settings).st_ino
    close_and_check(F.start(args, xvfb, folder, broken_calls=("rename-busy",)), folder, failures, name)
    failures.check(os.stat(folder.settings).st_ino == inode, "%s: the file was replaced" % name)


def waits_for_lock(pid):
    """Whether the process pid waits for a file lock (/proc/locks marks a
    waiter with "->")."""
    with open("/proc/locks") as locks:
        return any(words[1:2] == ["->"] and words[5:6] == [str(pid)] for words in map(str.split, locks))


def start_while_saving(args, xvfb, folder, failures, name):
    F.write_bytes(folder.settings, OLD)
    # A second name has the save written in place for root too.
    os.link(folder.settings, os.path.join(folder.path, "second-name.ini"))
    signal = os.path.join(tempfile.mkdtemp(prefix="itemlist-pause-"), "paused")
    env = {"LD_PRELOAD": F.driver.shared_copy(args.paused_write, 0o755),
           "ITEMLIST_PAUSE_FILE": os.path.basename(folder.settings), "ITEMLIST_PAUSE_AT": str(PAUSE_AT),
           "ITEMLIST_PAUSE_SIGNAL": signal, "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}
    # A sanitizer build wants its own runtime loaded first.
    F.harness.add_option(env, "ASAN_OPTIONS", "verify_asan_link_order=0")
    saving = F.start(args, xvfb, folder, program_env=env)
    window = failures.expect(name, saving.main_window)
    if window is None:
        saving.kill()
        return
    saving.close_window(window)
    starting = None
    try:
        if failures.expect(name + ": the save's write held midway", F.driver.wait_until, "the held write",
                           lambda: os.path.exists(signal), 60, saving) is None:
            return
        torn = F.read_bytes(folder.settings)
        failures.check(torn not in (OLD, NEW), "%s: the held save left no half-written file" % name)
        starting = F.start(args, xvfb, folder, program_env={"XDG_STATE_HOME": os.path.join(folder.runtime, "other")})
        waited = failures.expect(name + ": the second copy waits", F.driver.wait_until, "a wait for the file's lock",
                                 lambda: waits_for_lock(starting.pid) or starting.windows(), 60, starting)
        failures.check(waited is True, "%s: the second copy showed its window while the file was half written"
                       % name)
    finally:
        if os.path.exists(signal):
            os.remove(signal)
    status = saving.wait(60)
    failures.check(status == 0, "%s: the saving copy's exit status %s (%s)" % (name, status, saving.stderr().strip()))
    if status is None:
        saving.kill()
    failures.check(F.read_bytes(folder.settings) == NEW, "%s: the save in place did not write the new list" % name)
    if starting is not None:
        close_and_check(starting, folder, failures, name)


CASES = [
    ("a second name (a hard link)", second_name),
    ("mounted on its own (a bind mount)", bind_mount),
    ("renamed over refused (EBUSY)", rename_busy),
    ("a start while a save in place is midway", start_while_saving),
]


def main():
    args = F.parse_args()
    failures = F.Failures()
    passed, skipped = 0, []
    with F.Xvfb() as xvfb:
        for name, case in CASES:
            folder = F.Folder(args.program)
            before = len(failures.messages)
            try:
                case(args, xvfb, folder, failures, name)
            except F.driver.Skipped as reason:
                skipped.append("%s (%s)" % (name, reason))
                F.log("%-45s SKIPPED: %s" % (name, reason))
                continue
            finally:
                folder.remove()
            ok = len(failures.messages) == before
            passed += ok
            F.log("%-45s %s" % (name, "ok" if ok else "FAILED"))
    F.write_figures(args, "shared_file", {
        "cases": len(CASES) - len(skipped), "passed": passed,
        "note": "skipped: " + "; ".join(skipped) if skipped else ""})
    failures.finish("shared_file")


if __name__ == "__main__":
    main()
