#!/usr/bin/env python3
"""Disk full: the program saves onto a small tmpfs that has too little room
left for the new content. The error box must show, the program must end
with status 0 once it is answered, and the old file must be intact, byte
for byte, with nothing left beside it.

    case                                  where the settings file lies
    settings file linked into the full fs  the program elsewhere, its
                                           settings file a symbolic link to
                                           a file on the tmpfs: the save
                                           writes through to the link's target
    program and file on the full fs        the program copied onto the tmpfs
    file in a read-only folder             as the user nobody, the linked file
                                           in a folder of the tmpfs that the
                                           user may not write: the save can
                                           only write the file in place

    the same, without fallocate           as the last, with fallocate failing
                                          as on a file system that has none:
                                          the room is reserved another way

In the last cases the new content is a few bytes longer than the old (the
file lacks the key, so the save adds it) and the file system has not one
free block: a write in place that empties the file first cannot get its
room back, and one that writes over the old bytes without reserving room
leaves a mix of new bytes and old.

Needs root for the mount; skipped with a message otherwise. The mount is
made in a mount namespace of the test's own where unshare allows it, so
that nothing stays mounted whatever becomes of the test."""

import errno
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib as F  # noqa: E402

PAGE = 4096
IN_NAMESPACE = "ITEMLIST_FAULTS_MOUNT_NAMESPACE"


def list_with_blanks(count):
    return b" ; ".join(b"item%05d" % i for i in range(count))


def old_without_key(total):
    """A file of exactly total bytes whose section has no key String, so
    that the save inserts "String=" plus a line ending before [After]."""
    head = b"[Last Used Items]\n[After]\npadding="
    return head + b"p" * (total - len(head) - 1) + b"\n"


# name, old content, how the settings file is reached, bytes left free
# (None: half the new content's size, rounded down to whole blocks), the
# libc calls that fail in the program
CASES = [
    ("settings file linked into the full fs", F.settings_text(list_with_blanks(4000)), "link", None, []),
    ("program and file on the full fs", F.settings_text(list_with_blanks(4000)), "beside", None, []),
    ("linked file without the key, no block free", old_without_key(4 * PAGE), "link", 0, []),
    ("file in a read-only folder, no block free", old_without_key(4 * PAGE), "read-only folder", 0, []),
    ("the same, without fallocate", old_without_key(4 * PAGE), "read-only folder", 0, ["no-fallocate"]),
]


def fill(mount, leave):
    """Fills the file system at mount until only leave bytes are free."""
    filler = os.path.join(mount, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        chunk = b"\0" * PAGE
        while True:
            try:
                if os.write(fd, chunk) < len(chunk):
                    break
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
                break
    finally:
        os.close(fd)
    size = os.path.getsize(filler)
    os.truncate(filler, max(0, size - (size % PAGE) - leave))
    st = os.statvfs(mount)
    return st.f_bavail * st.f_frsize


def mount_tmpfs(path, size):
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode == 0, done.stdout.decode(errors="replace").strip()


def unmount(mount):
    """Unmounts the small file system once nothing holds it any more: a
    process the program left may still be ending on a busy machine. After
    five seconds it is detached all the same, so that its folder goes."""
    for _ in range(50):
        if subprocess.run(["umount", mount], stderr=subprocess.DEVNULL).returncode == 0:
            return
        if not os.path.ismount(mount):
            return
        time.sleep(0.1)
    F.log("  %s still busy after 5 s: detached" % mount)
    subprocess.run(["umount", "-l", mount], stderr=subprocess.DEVNULL)


def run_case(args, xvfb, prefix, case, failures, work):
    name, old, reach, leave, broken = case
    mount = os.path.join(work, "mnt-%d" % CASES.index(case))
    os.mkdir(mount)
    size = 1 << 20
    if reach == "beside":
        size += os.path.getsize(args.program) + PAGE
    ok, message = mount_tmpfs(mount, size)
    if not ok:
        F.skip("cannot mount a tmpfs: %s" % message)
    folder = None
    try:
        if reach == "beside":
            folder = F.Folder(args.program, parent=mount)
            target = folder.settings
            program_prefix = None
        else:
            folder = F.Folder(args.program, parent=work)
            data = os.path.join(mount, "data")
            os.mkdir(data)
            target = os.path.join(data, "itemlist.ini")
            os.symlink(target, folder.settings)
            program_prefix = None
        F.write_bytes(target, old)
        if reach == "read-only folder":
            if prefix is None:
                F.skip("neither setpriv nor runuser could drop to the user nobody")
            program_prefix = prefix
            for path in (folder.runtime, target, os.path.dirname(target)):
                os.chown(path, F.NOBODY, F.NOBODY)
            os.chmod(os.path.dirname(target), 0o555)
        new_size = len(old.replace(b" ; ", b";")) if b"String=" in old else len(old) + len(b"String=\n")
        free = fill(mount, (new_size // 2) // PAGE * PAGE if leave is None else leave)
        if not failures.check(free < new_size, "%s: %d bytes free, room enough for the new %d" % (name, free, new_size)):
            return name, "not full"

        program = F.start(args, xvfb, folder, prefix=program_prefix, broken_calls=broken)
        window = failures.expect(name, program.main_window)
        if window is None:
            return name, "no window"
        what, status, _ = program.close_and_see(window)
        after = F.read_bytes(target)
        outcome = "%s, %d bytes free for %d" % ({"box": "error box", "ended": "no error box"}.get(what, what),
                                               free, new_size)
        failures.check(what == "box", "%s: no error box after the close (%s)" % (name, what))
        failures.check(status == 0, "%s: exit status %s" % (name, status))
        failures.check(after == old, "%s: the old file was not kept: %s, was %s"
                       % (name, F.describe(after), F.describe(old)))
        failures.check("Cannot save the settings file" in program.stderr(),
                       "%s: the failed save was not reported on stderr: %r" % (name, program.stderr()))
        failures.check(not broken or "cannot be preloaded" not in program.stderr(),
                       "%s: the dynamic linker did not load brokencalls.so: %r" % (name, program.stderr()))
        left = folder.leftovers()
        failures.check(not left, "%s: files left beside the settings file: %s" % (name, left))
        if what == "box":
            F.log("  %s: %s" % (name, [line for line in program.stderr().splitlines() if "Cannot" in line]))
        return name, outcome
    finally:
        if folder is not None and reach != "beside":
            folder.remove()
        unmount(mount)
        os.rmdir(mount)


def main():
    args = F.parse_args()
    if os.geteuid() != 0:
        F.skip("mounting a small tmpfs needs root")
    if os.environ.get(IN_NAMESPACE) != "1" and subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        env = dict(os.environ, **{IN_NAMESPACE: "1"})
        sys.exit(subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                                 os.path.abspath(__file__)] + sys.argv[1:], env=env).returncode)

    prefix = F.drop_privileges_prefix()
    failures = F.Failures()
    outcomes = []
    import tempfile
    work = tempfile.mkdtemp(prefix="itemlist-diskfull-")
    os.chmod(work, 0o755)
    try:
        with F.Xvfb() as xvfb:
            for case in CASES:
                before = len(failures.messages)
                name, outcome = run_case(args, xvfb, prefix, case, failures, work)
                passed = len(failures.messages) == before
                outcomes.append((name, outcome, passed))
                F.log("%-45s %-7s %s" % (name, "ok" if passed else "FAILED", outcome))
    finally:
        import shutil
        shutil.rmtree(work, ignore_errors=True)
    F.write_figures(args, "disk_full", {"cases": len(outcomes), "passed": sum(1 for o in outcomes if o[2]),
                                        "outcomes": {n: o for n, o, _ in outcomes}})
    failures.finish("disk_full")


if __name__ == "__main__":
    main()
