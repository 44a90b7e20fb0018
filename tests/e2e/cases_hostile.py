"""Ground a careless or hostile user may lay under the program: a settings
name that holds a FIFO or leads to a device, a file that belongs to
another user, names whose bytes are not UTF-8, a folder deep down to
PATH_MAX, and a program that would be its own settings file. Each ends
with the list kept and nothing outside its file touched."""

import hashlib
import os
import resource
import shutil
import stat
import subprocess

from cases_editing import no_settings_file_new
from cases_errors import error_box, save_fails, snapshot
from driver import KEY, SECTION
from session import TIMEOUT, Failure, Skipped, case, harness, settings

START = settings(b"alpha;beta")
EDITED = settings(b"alpha;beta;gamma")


def said(s):
    return s.complete_output().decode(errors="replace")


def refused_at_start(s, words, **start):
    """The start reports the settings path in the error box and ends with
    status 0, without a window; the report, on standard error too, says
    words. start: as Session.start takes it."""
    s.start(**start)
    error_box(s)
    s.wait_exit()
    output = said(s)
    if words not in output:
        raise Failure(f"the program's report lacks {words!r}: {output!r}")


FIFO = "it is a named pipe (FIFO), not a regular file"


def expect_fifo(s):
    if not stat.S_ISFIFO(os.lstat(s.ini).st_mode):
        raise Failure(f"{s.ini} is no longer the FIFO put there")


def fifo_kept(s):
    """After a refused save: the FIFO is still there, and the report says
    what the name holds."""
    expect_fifo(s)
    if FIFO not in said(s):
        raise Failure(f"the report does not say what the name holds: {said(s)!r}")


@case("fifo_as_settings_refused")
def fifo_as_settings_refused(s, **_):
    """A FIFO would block the start for ever: it is reported instead, and
    stays a FIFO."""
    os.mkfifo(s.ini)
    refused_at_start(s, FIFO)
    expect_fifo(s)


@case("link_to_device_as_settings_refused")
def link_to_device_as_settings_refused(s, **_):
    """A link to an endless device would feed the start without bound."""
    os.symlink("/dev/zero", s.ini)
    refused_at_start(s, "it is a character device, not a regular file")
    if os.readlink(s.ini) != "/dev/zero" or not stat.S_ISCHR(os.stat("/dev/zero").st_mode):
        raise Failure("the link or the device it leads to was changed")


@case("settings_made_a_fifo_while_running_is_not_replaced")
def made_a_fifo_while_running(s, **_):
    """The save refuses, with the reason and Retry, to replace what has
    become a FIFO while the program ran."""
    def make_fifo(s):
        os.remove(s.ini)
        os.mkfifo(s.ini)

    save_fails(s, {}, make_fifo, fifo_kept, retries=1)


# --- races with another process, run by the fault-injection library ------

def race(s, *names, **env):
    """What Session.start takes to have the fault-injection library
    (tests/e2e/tools/brokencalls.cpp) run names on the settings file."""
    return {"broken_calls": list(names), "env": {"ITEMLIST_BROKEN_AT": s.ini, **env}}


@case("fifo_put_at_the_open_refused")
def fifo_put_at_the_open_refused(s, **_):
    """A FIFO takes the name between the look at it and its open: what was
    opened is looked at again, and the start reports it."""
    s.write_settings(START)
    refused_at_start(s, FIFO, **race(s, "fifo-at-open"))
    expect_fifo(s)


@case("settings_grown_while_read_loads_as_opened")
def settings_grown_while_read_loads_as_opened(s, **_):
    """The file grows between its open and its read: the list is its value
    as of the open, which the close then saves."""
    s.write_settings(b"[Last Used Items]\nString=alpha;beta")
    s.start(**race(s, "grow-while-read"))
    s.main_window()
    if not s.read_settings().endswith(b";grown"):
        raise Failure(f"the file did not grow while it was read: {s.read_settings()!r}")
    s.close()
    s.wait_exit()
    saved = s.read_settings()
    if saved.split(b"String=", 1)[-1].split(b"\n")[0] != b"alpha;beta":
        raise Failure(f"the list read was not the value as of the open: {saved!r}")


@case("fifo_put_at_the_name_before_the_rename_stays")
def fifo_put_at_the_name_before_the_rename_stays(s, **_):
    """A FIFO takes the name while the new content is written: the save is
    refused, and the FIFO is not replaced."""
    save_fails(s, race(s, "fifo-before-rename"), lambda s: None, fifo_kept)


# --- the modes a save gives the files it makes ----------------------------

@case("first_save_under_umask_022_is_0644")
def first_save_under_umask_022_is_0644(s, **_):
    """Where there was no settings file, the one made is readable by all
    and writable by its owner, as the umask lets it be."""
    no_settings_file_new(s, umask=0o022)
    mode = stat.S_IMODE(os.stat(s.ini).st_mode)
    if mode != 0o644:
        raise Failure(f"the first save under umask 022 made a file of mode {mode:o}, not 644")


def private_file_case(name, broken):
    """A file of mode 0600 is saved: no file the save makes beside it is
    ever wider than 0600, not even between its making and being given the
    old file's mode, with a temporary name or without one."""
    @case(name)
    def run(s, **_):
        modes = os.path.join(s.files.runtime, "created-modes")
        s.write_settings(START)
        os.chmod(s.ini, 0o600)
        start = race(s, "created-modes", *broken, ITEMLIST_CREATED_MODES=modes)
        edited_and_saved(s, write=False, umask=0o022, **start)
        with open(modes) as f:
            made = [int(line, 8) for line in f.read().split()]
        if not made or any(mode & ~0o600 for mode in made):
            raise Failure(f"the save made files of modes {[f'{m:o}' for m in made]} beside a file of 600")
        if stat.S_IMODE(os.stat(s.ini).st_mode) != 0o600:
            raise Failure(f"the saved file's mode is {stat.S_IMODE(os.stat(s.ini).st_mode):o}, not 600")


private_file_case("save_of_a_private_file_is_never_wider", [])
private_file_case("save_of_a_private_file_by_a_temporary_name_is_never_wider", ["no-tmpfile"])


def edited_and_saved(s, write=True, **start):
    """Starts on START (written first unless write is False), adds gamma
    with New, closes, and expects the list saved and status 0. start: as
    Session.start takes it."""
    if write:
        s.write_settings(START)
    s.start(**start)
    s.main_window()
    s.click("New")
    s.answer("New", "gamma")
    s.close()
    s.wait_exit()
    s.expect_settings(EDITED)


def acl_of(path):
    return subprocess.run(["getfacl", "--omit-header", "--numeric", path], capture_output=True,
                          check=True, timeout=TIMEOUT).stdout


@case("save_keeps_owner_mode_acl_and_attributes")
def save_keeps_the_file_the_users(s, **_):
    """A run as root on a user's file, as through sudo, leaves the file
    the user's: owner and group, mode, access control list and extended
    attributes, as cp -a keeps them."""
    s.write_settings(START)
    root = os.geteuid() == 0
    if root:
        os.chown(s.ini, harness.NOBODY, harness.NOBODY)
    os.chmod(s.ini, 0o640)
    subprocess.run(["setfacl", "-m", "u:1:r", s.ini], check=True, timeout=TIMEOUT)
    os.setxattr(s.ini, "user.itemlist.note", b"kept")
    before, acl = os.stat(s.ini), acl_of(s.ini)

    edited_and_saved(s, write=False)
    after = os.stat(s.ini)
    if after.st_ino == before.st_ino:
        raise Failure("the save did not replace the file")
    if (after.st_uid, after.st_gid, after.st_mode) != (before.st_uid, before.st_gid, before.st_mode):
        raise Failure(f"the save changed owner, group or mode: {before.st_uid}:{before.st_gid} "
                      f"{before.st_mode:o} became {after.st_uid}:{after.st_gid} {after.st_mode:o}")
    if acl_of(s.ini) != acl:
        raise Failure(f"the access control list {acl!r} became {acl_of(s.ini)!r}")
    if os.getxattr(s.ini, "user.itemlist.note") != b"kept":
        raise Failure("the extended attribute was lost")


@case("settings_made_under_umask_0777_stays_the_owners")
def made_under_umask_0777(s, **_):
    """Under umask 0777 the settings file that the first save makes is
    still its owner's to read and write, and the next start under that
    umask loads the list; the rest of the mask stands."""
    try:
        s.start(umask=0o777)
        s.main_window()
        s.click("New")
        s.answer("New", "gamma")
        s.close()
        s.wait_exit()
        mode = stat.S_IMODE(os.stat(s.ini).st_mode)
        if mode != 0o600:
            raise Failure(f"the settings file made under umask 0777 has mode {mode:o}, not 600")
        s.expect_settings(settings(b"gamma"))
        s.start(umask=0o777)
        s.main_window()
        s.close()
        s.wait_exit()
        s.expect_settings(settings(b"gamma"))
    finally:
        # The journal's state folder, made under that umask too, is opened
        # again for the folder's removal.
        state = os.path.join(s.files.runtime, "state")
        if os.path.isdir(state):
            os.chmod(state, 0o700)


def renamed_program(s, name):
    """Gives the session's program the name name (bytes), in its folder."""
    program = os.path.join(s.folder, os.fsdecode(name))
    os.rename(s.program, program)
    s.program = program
    s.ini = os.path.join(s.folder, os.fsdecode(name) + ".ini")


@case("name_not_utf8_saves")
def name_not_utf8_saves(s, **_):
    """An executable whose name's bytes are not UTF-8 saves where it loads."""
    renamed_program(s, b"caf\xe9")
    edited_and_saved(s)
    s.expect_folder([os.fsdecode(b"caf\xe9"), os.fsdecode(b"caf\xe9.ini")])


@case("folder_near_path_max_saves")
def folder_near_path_max_saves(s, **_):
    """A program whose settings path is a few bytes short of PATH_MAX
    saves where it loads."""
    path_max = os.pathconf("/", "PC_PATH_MAX")
    deep = s.folder
    while len(deep) < path_max - 300:
        deep = os.path.join(deep, "d" * 200)
    # The settings file's path 4 bytes short of PATH_MAX, its NUL included.
    deep = os.path.join(deep, "e" * (path_max - 4 - len("/itemlist.ini") - 1 - len(deep)))
    os.makedirs(deep)
    program = os.path.join(deep, "itemlist")
    shutil.move(s.program, program)
    s.program, s.ini = program, program + ".ini"
    edited_and_saved(s)


def own_file_case(name, prepare):
    """The settings path leads to the running program's own file: the
    start says so and writes nothing, the program's bytes are unchanged."""
    @case(name)
    def run(s, **_):
        with open(s.program, "rb") as f:
            before = hashlib.sha256(f.read()).hexdigest()
        prepare(s)
        refused_at_start(s, "is the program's own file")
        with open(s.program, "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != before:
                raise Failure("the program's own file was changed")


own_file_case("program_named_ini_refused", lambda s: renamed_program(s, b"tool.ini"))
own_file_case("settings_link_to_program_refused", lambda s: os.symlink("itemlist", s.ini))


def wrote_outside(path, existed):
    """A settings file that a run made at path, outside its folder (as
    root), is removed again, and fails the case."""
    if existed or not os.path.exists(path):
        return
    os.remove(path)
    raise Failure(f"the program wrote {path}")


@case("started_through_the_dynamic_loader_keeps_its_own_list")
def through_the_loader(s, **_):
    """Started as "ld-linux-x86-64.so.2 ./itemlist", the program is still
    itemlist: it loads and saves the list beside itself, and the loader's
    folder gets no settings file."""
    loader = "/lib64/ld-linux-x86-64.so.2"
    if not os.path.exists(loader):
        raise Skipped(f"there is no {loader} here")
    loaders_ini = os.path.splitext(os.path.realpath(loader))[0] + ".ini"
    existed = os.path.exists(loaders_ini)
    try:
        edited_and_saved(s, launcher=[loader])
        s.expect_folder(["itemlist", "itemlist.ini"])
    finally:
        wrote_outside(loaders_ini, existed)


@case("program_in_memory_refused")
def program_in_memory_refused(s, **_):
    """Run from a memory file (fexecve of a memfd), the program has no
    folder of its own: the start says so and writes nothing anywhere, as
    root either (the kernel names the file "/memfd:itemlist")."""
    s.write_settings(START)
    before, existed = snapshot(s.folder), os.path.exists("/memfd:itemlist.ini")
    try:
        s.start(launcher=[os.path.join(s.tools, "memfdexec")])
        error_box(s)
        s.wait_exit()
    finally:
        if s.program_run is not None:
            s.program_run.kill()
        wrote_outside("/memfd:itemlist.ini", existed)
    if "which is not a file on the disk" not in said(s):
        raise Failure(f"the report does not say why the start was refused: {said(s)!r}")
    if snapshot(s.folder) != before or os.path.exists(os.path.join(s.files.runtime, "state")):
        raise Failure("the refused start wrote into the program's folder or its state folder")


@case("list_longer_than_a_list_holds_refused")
def list_longer_than_a_list_holds_refused(s, **_):
    """2^31 empty items and then a0 to a9, one item more than a signed
    32-bit count holds and ten: the start says so, and the file is never
    written, where the count wrapped round and the save lost the ten."""
    separators = (1 << 31) - 1  # between the 2^31 empty items
    tail = b";" + b";".join(b"a%d" % i for i in range(10)) + b"\n"
    chunk = memoryview(b";" * (64 << 20))
    with open(s.ini, "wb") as f:
        f.write(b"[" + SECTION + b"]\n" + KEY + b"=")
        for at in range(0, separators, len(chunk)):
            f.write(chunk[:min(len(chunk), separators - at)])
        f.write(tail)
    before = os.stat(s.ini)
    s.start()
    # The start reads all 2 GiB before it refuses them: some seconds, more
    # on a loaded machine than a window is waited for.
    s.wait_for("the start's report of a list too long",
               lambda: b"The list holds more than 2,147,483,647 items" in s.program_run.output(), 3 * TIMEOUT)
    error_box(s)
    s.wait_exit()
    after = os.stat(s.ini)
    if (after.st_ino, after.st_size, after.st_mtime_ns) != (before.st_ino, before.st_size, before.st_mtime_ns):
        raise Failure("the settings file was written")
    with open(s.ini, "rb") as f:
        f.seek(-len(tail) - 1, os.SEEK_END)
        if f.read() != b";" + tail:
            raise Failure("the settings file's last items were changed")


def long_list():
    """Four million items of eight bytes, 36 MiB of list text: as stored,
    with blanks around its separators, and as the save writes it back,
    without them, so that a save shows in the file with no edit (an edit
    would still be at work while the cap is set)."""
    items = [b"%08x" % i for i in range(4 << 20)]
    return b" ; ".join(items), b";".join(items)


def cap_address_space(s, extra):
    """Caps the running program's address space at extra bytes above what
    it uses now, as `ulimit -v` would have."""
    with open(s.program, "rb") as program:
        if b"__asan_init" in program.read():
            raise Skipped("AddressSanitizer's shadow memory leaves no address-space cap to set")
    with open(f"/proc/{s.process.pid}/status") as status:
        used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    # The soft limit alone, which may be raised again without privileges.
    resource.prlimit(s.process.pid, resource.RLIMIT_AS, (used + extra, resource.RLIM_INFINITY))


def closed_under_memory_limit(s, extra):
    """Starts on the long list, caps the program's address space at extra
    bytes above what it then holds, and closes the window; returns the
    settings file that the save writes."""
    stored, saved = long_list()
    s.write_settings(settings(stored))
    s.start()
    s.main_window()
    cap_address_space(s, extra)
    s.close()
    return settings(saved)


@case("save_of_long_list_under_memory_limit")
def save_under_memory_limit(s, **_):
    """With 24 MiB of address space left beside a list of 36 MiB, the save
    at the close still writes it: it holds no copy of the list, of the old
    file or of the new one."""
    saved = closed_under_memory_limit(s, 24 << 20)
    s.wait_exit()
    s.expect_settings(saved)


@case("save_without_memory_offers_retry")
def save_without_memory_offers_retry(s, **_):
    """Where not even the save's two buffers of a mebibyte are left, the
    box says that memory ran out and offers Retry; with memory back, Retry
    saves."""
    saved = closed_under_memory_limit(s, 1280 << 10)
    box = s.dialog(what="the box that offers Retry")
    resource.prlimit(s.process.pid, resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    s.key("Return")
    s.dialog_gone(box)
    s.wait_exit()
    s.expect_settings(saved)
    if "not enough memory to write it" not in said(s):
        raise Failure(f"the failed save's report does not say that memory ran out: {said(s)!r}")


@case("copy_speaks_its_own_name")
def copy_speaks_its_own_name(s, **_):
    """A copy of the program named tool2 begins its messages with tool2,
    as a command-line program does, here the one that says there is no
    display."""
    renamed_program(s, b"tool2")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("QT_")}
    done = subprocess.run([s.program], cwd=s.folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    said = done.stdout.decode(errors="replace")
    if done.returncode != 0 or not said.startswith("tool2: no display"):
        raise Failure(f"the copy named tool2 ended with status {done.returncode} and said {said!r}")
