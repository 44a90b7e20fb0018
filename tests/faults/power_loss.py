#!/usr/bin/env python3
"""Power loss, simulated from the save's own trace.

The real program's save is recorded under strace, for lists of 2, 10,000
and 1,000,000 items, on two paths: the normal replace (a new file renamed
over the old one) and the in-place path (the file writable, its folder
not), which first keeps the old bytes it overwrites in a backup in the
user's state folder (an earlier run made that folder). From each trace the
states a power loss can leave on the disk are built under this model:

  - A write is durable once its file has been synced (fsync, fdatasync).
  - Before that, any subset of its pages may be missing; a missing page
    keeps what the disk held there before (zeros past the old end). The
    write's last page may be torn at a sector (512 bytes): only its first
    sectors reached the disk. A change of size (ftruncate) is durable with
    the file's sync too, and before it may be missing.
  - Creating, linking, renaming and unlinking a name is durable once its
    folder has been synced (the settings file's folder, or the state folder
    for the backup). Before that, any prefix of those name changes may have
    reached the disk, in their order.
  - The power may fail before any call of the save, between two, or after
    the last; the old file was durable before the save began.

Where a path's states number at most ENUMERATE_UP_TO they are all built.
Otherwise a fixed-seed sample of SAMPLE states is built: at every crash
point and name prefix the state with all pending pages written and the one
with none, the rest drawn at random. With --all the bounded family of
crash_states.bounded_choices is added at every crash point and name prefix
(each page alone missing or alone written, each prefix of the pages in
order, torn at each sector): a finite "every state" where the pages of a
write are too many for every subset of them.

Each state is laid out in a scratch folder, its backup (where it has one)
in a state folder of its own, and loaded as the program loads it at its
start, by its own code (load_check): what a save in place cut short left
put back, then read by its reader and split by its codec. A backup names
the file it was kept from by path and inode, so the one a state lays out
is the one the program's own code keeps for the file of that state, which
its recorded writes then tear as the state says. What loaded must be
exactly the old list or exactly the new one: never a mix, never an empty
list, never an error, on either path; and no backup may be left once it
loaded. A state that still holds the save's temporary file loads the same
with it as without it. A crash after the last call of the save loads the
new list: the save was done. The states whose settings file is torn (on
the in-place path, neither the old bytes nor the new ones) are counted:
each of them must load whole all the same. Twenty states of each list size
and path (all, where there are fewer) are also laid out beside a copy of
the real program, with their backup in its state folder, started under Xvfb
and closed without edits: it must end with status 0 and no error box, and
its file must then hold the list it loaded.

The old list is stored with a blank on each side of its separators and the
recorded run presses Down once (the first item moves to second place), so
the old and the new list differ and every byte after the first item moved."""

import concurrent.futures
import hashlib
import itertools
import os
import queue
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crash_states as C  # noqa: E402
import faultlib as F  # noqa: E402
from driver import middle  # noqa: E402 (the window's layout)

SIZES = (2, 10_000, 1_000_000)
PATHS = ("replace", "in place")
SEED = 20261222
SAMPLE = 200
ENUMERATE_UP_TO = 4096
STARTS = 20
CHECKERS = 8
ALPHABET = bytes(c for c in range(0x21, 0x7F) if c != ord(";"))


class Lists:
    """The old list and the new one (Down pressed on the first item), the
    bytes of the settings file holding each, and what load_check prints
    for each."""

    def __init__(self, size):
        rng = random.Random(SEED + size)
        self.size = size
        self.old = [bytes(rng.choices(ALPHABET, k=rng.randint(1, 16))) for _ in range(size)]
        self.new = [self.old[1], self.old[0]] + self.old[2:]
        self.old_bytes = F.settings_text(b" ; ".join(self.old))
        self.new_bytes = F.settings_text(b";".join(self.new))
        self.old_line = "items %d %s" % (size, digest(self.old))
        self.new_line = "items %d %s" % (size, digest(self.new))


def digest(items):
    h = hashlib.sha256()
    for item in items:
        h.update(struct.pack("<Q", len(item)))
        h.update(item)
    return h.hexdigest()


def state_folder_of(home):
    """The program's state folder in the state home home, made (mode 0700)
    where it is missing."""
    folder = os.path.join(home, "itemlist")
    for path in (home, folder):
        if not os.path.isdir(path):
            os.mkdir(path, 0o700)
        os.chmod(path, 0o700)
    return folder


class Checker:
    """One load_check process and a scratch folder to lay states out in,
    with a state folder of its own for their backups, which the load puts
    back as the program's start does."""

    def __init__(self, tool, root, index):
        self.folder = os.path.join(root, "check-%d" % index)
        os.mkdir(self.folder, 0o700)
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.state_home = os.path.join(self.folder, "state")
        self.state = state_folder_of(self.state_home)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=self.state_home)
        self.process = subprocess.Popen([tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                        preexec_fn=F.die_with_parent)
        self.images = {}
        self.backups = {}

    def ask(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().decode(errors="replace").rstrip("\n")
        if not answer:
            raise RuntimeError("load_check ended without an answer for " + line)
        return answer

    def load(self, path):
        return self.ask(path)

    def backup_image(self, recording, settings, state_home):
        """Where the recorded save in place keeps its backup of the file at
        settings, with state_home as the state's home, and its bytes: the
        program's own code keeps it (load_check's keep) from the old file,
        which settings then holds, and it is taken away again. Made once for
        each file, which keeps its inode while it is written over: the
        backup names it."""
        key = (recording.size, recording.path, settings)
        cached = self.images.get(key)
        if cached and os.path.exists(settings) and os.stat(settings).st_ino == cached[0]:
            return cached[1:]
        F.write_bytes(settings, recording.lists.old_bytes)
        new = os.path.join(state_home, "new-content")
        F.write_bytes(new, recording.lists.new_bytes)
        try:
            answer = self.ask("keep\t%s\t%s\t%s\t%d" % (state_home, settings, new, recording.keep))
        finally:
            os.remove(new)
        if not answer.startswith("kept "):
            raise RuntimeError("load_check cannot keep the backup of %s: %s" % (settings, answer))
        backup = answer[len("kept "):]
        self.images[key] = os.stat(settings).st_ino, backup, F.read_bytes(backup)
        os.remove(backup)
        return self.images[key][1:]

    def check(self, recording, state, data):
        """Lays the state out and loads it; then, when it holds files besides
        the settings file in its folder, loads it again without them.
        Returns both answers, the files besides it, whether its settings
        file was torn and what the load left in the state folder."""
        names = state.point.names_after(state.prefix)
        settings = os.path.join(self.folder, recording.settings_name)
        layout = lay_out(recording, state, data, self, self.folder, self.state_home)
        extra = sorted(n for n in layout if n not in (recording.settings_name, C.BACKUP_NAME))
        try:
            torn = recording.settings_name in layout and layout[recording.settings_name] not in (
                recording.lists.old_bytes, recording.lists.new_bytes)
            loaded = self.load(settings)
            left = sorted(os.listdir(self.state))
            without = loaded
            if extra:
                for name in extra:
                    os.remove(os.path.join(self.folder, name))
                without = self.load(settings)
            return loaded, without, extra, torn, left
        finally:
            for name in extra:
                if os.path.exists(os.path.join(self.folder, name)):
                    os.remove(os.path.join(self.folder, name))
            for name in os.listdir(self.state):
                os.remove(os.path.join(self.state, name))
            if recording.settings_name not in names and os.path.exists(settings):
                os.remove(settings)

    def content_of(self, state, inode, data):
        """The bytes of inode in state, data giving those of its writes. A
        backup whose writes are all on the disk is the same in every state
        after them: made once for each image it is laid out from."""
        choice = state.choices.get(inode, ())
        if inode != C.BACKUP or choice:
            return state.point.content(inode, choice, data)
        key = (id(data.image.obj), tuple(id(op) for op in state.point.synced[inode]))
        if key not in self.backups:
            self.backups[key] = state.point.content(inode, choice, data)
        return self.backups[key]

    def load_bytes(self, name, content):
        """Loads a settings file that holds content."""
        path = os.path.join(self.folder, name)
        F.write_bytes(path, content)
        return self.load(path)

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)


class BackupData:
    """The bytes of each recorded write: those of the settings file and its
    temporary files as the save left them, those of the backup from the
    backup that the program's code keeps for the file a state is laid out
    as."""

    def __init__(self, common, image):
        self.common, self.image = common, memoryview(image)

    def __getitem__(self, op):
        if op.inode == C.BACKUP:
            return self.image[op.offset:op.offset + op.length]  # a view: a state asks a page at a time
        return self.common[op]


def lay_out(recording, state, data, checker, folder, state_home):
    """Writes the files of state into folder, its backup into the state
    folder of state_home; returns the bytes of each name. The settings file
    is written in place, so that it keeps the inode its backup names."""
    names = state.point.names_after(state.prefix)
    settings = os.path.join(folder, recording.settings_name)
    image = b""
    backup = None
    if C.BACKUP in names.values():
        backup, image = checker.backup_image(recording, settings, state_home)
    layout = {}
    for name, inode in names.items():
        layout[name] = checker.content_of(state, inode, BackupData(data, image))
    for name, content in layout.items():
        if name == C.BACKUP_NAME:
            fd = os.open(backup, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "wb") as out:
                out.write(content)
        else:
            F.write_bytes(os.path.join(folder, name), content)
    return layout


class Recording:
    """The save of one list size and path, as strace saw it; keep is where
    the old value begins, from which the save writes."""

    def __init__(self, size, path, lists, ops, final_names, settings_name):
        self.size, self.path, self.lists, self.ops = size, path, lists, ops
        self.settings_name, self.final_names = settings_name, final_names
        self.keep = F.value_span(lists.old_bytes)[0]


def record(args, prefix, scratch, size, path, lists):
    """Runs the program under strace on the old list, presses Down, closes
    it and returns the calls its save made."""
    folder = F.Folder(args.program)
    log_dir = tempfile.mkdtemp(prefix="trace-", dir=scratch)
    log_path = os.path.join(log_dir, "trace.txt")
    try:
        F.write_bytes(folder.settings, lists.old_bytes)
        with open(folder.settings, "rb+") as f:
            os.fsync(f.fileno())
        settings_name = os.path.basename(folder.settings)
        state = state_folder_of(os.path.join(folder.runtime, "state"))
        if prefix:
            folder.give_to_nobody()
            for made in (state, os.path.dirname(state)):
                os.chown(made, F.NOBODY, F.NOBODY)
        if path == "in place":
            os.chmod(folder.path, 0o555)
        # LeakSanitizer cannot run under ptrace: a sanitizer build's leak
        # check is left to the untraced runs.
        words = ["strace", "-qq", "-y", "-s", "0", "-o", log_path, "-e", "trace=" + C.TRACED,
                 "-e", "signal=none", "--", "env", "ASAN_OPTIONS=detect_leaks=0"] + (prefix or [])
        with F.Xvfb() as xvfb:
            program = F.start(args, xvfb, folder, prefix=words)
            window = program.main_window(120)
            x, y = middle("Down")
            program.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1", check=True)
            time.sleep(0.3)  # Down is handled before the close is asked for
            program.close_window(window)
            status = program.wait(120)
            if status != 0:
                program.kill()
                raise RuntimeError("%d items, %s: the traced program ended with %s: %s"
                                   % (size, path, status, program.stderr()))
        final = F.read_bytes(folder.settings)
        if final != lists.new_bytes:
            raise RuntimeError("%d items, %s: the save wrote %s, not the new list"
                               % (size, path, F.describe(final)))
        with open(log_path, errors="replace") as f:
            ops, names = C.parse_trace(f.read(), os.path.realpath(folder.path), settings_name,
                                       os.path.realpath(state))
        return Recording(size, path, lists, ops, names, settings_name), final
    finally:
        os.chmod(folder.path, 0o755)
        folder.remove()
        shutil.rmtree(log_dir, ignore_errors=True)


def written_bytes(recording, final):
    """The bytes of each write, read off the file the save left: each
    write's range of the inode that ends up under the settings name."""
    target = recording.final_names.get(recording.settings_name)
    for op in recording.ops:
        if op.kind == "write" and op.inode not in (C.BACKUP, target):
            raise C.Unmodelled("a write whose bytes the saved file does not hold: " + op.line)
    return C.bytes_of_writes(recording.ops, final, lambda op: op.inode != C.BACKUP)


class State:
    """One crash state: the crash point, how many of the pending name
    changes reached the disk and, for every file with pending writes, which
    of their pieces did."""

    def __init__(self, point, prefix, choices):
        self.point, self.prefix, self.choices = point, prefix, choices

    def key(self):
        return (self.point.k, self.prefix, tuple(sorted(self.choices.items())))

    def layout_key(self):
        """Equal for states that leave the same files under the same names."""
        names = self.point.names_after(self.prefix)
        return tuple(sorted((name, inode, self.point.versions[inode], self.choices.get(inode))
                            for name, inode in names.items()))


def states_of(points, every, rng):
    total = sum(p.count() for p in points)
    states, seen = [], set()

    def add(state):
        if state.key() not in seen:
            seen.add(state.key())
            states.append(state)

    def add_everywhere(choices_of):
        """At every crash point and name prefix, the states of each of
        choices_of(point)."""
        for point in points:
            for prefix in range(len(point.pending_names) + 1):
                for choices in choices_of(point):
                    add(State(point, prefix, choices))

    def combos(family):
        """Every file's pieces chosen from family, in every combination."""
        def choices_of(point):
            inodes = sorted(point.pending)
            for picked in itertools.product(*[list(family(point.pending[i])) for i in inodes]):
                yield dict(zip(inodes, picked))
        return choices_of

    def corners(point):
        """All pending pages written, and none."""
        return ({i: (corner,) * len(p) for i, p in point.pending.items()} for corner in (1, 0))

    if total <= ENUMERATE_UP_TO:
        add_everywhere(combos(C.every_choice))
        return states, total, "all"
    add_everywhere(corners)
    while len(states) < SAMPLE:
        point = rng.choice(points)
        prefix = rng.randrange(len(point.pending_names) + 1)
        add(State(point, prefix, {i: C.random_choice(p, rng) for i, p in point.pending.items()}))
    if not every:
        return states, total, "sample"
    add_everywhere(combos(C.bounded_choices))
    return states, total, "bounded and sample"


def verdict(line, lists):
    kept = F.driver.kept_whole(line, lists.old_line, lists.new_line)
    if kept:
        return kept
    if line.startswith("error"):
        return "error"
    if line.startswith("items 0 "):
        return "empty"
    return "mixed"


def check_recording(recording, data, every, pool, failures):
    """Builds and checks the states of one recording; returns its figures
    and the checked states with their verdicts."""
    what = "%d items, %s" % (recording.size, recording.path)
    lists = recording.lists
    checker = pool.get()
    try:
        for name, content, line in (("old", lists.old_bytes, lists.old_line), ("new", lists.new_bytes, lists.new_line)):
            loaded = checker.load_bytes(recording.settings_name, content)
            failures.check(loaded == line, "%s: load_check reads the whole %s file as %s, not as the %s list"
                           % (what, name, loaded[:80], name))
    finally:
        pool.put(checker)
    points = C.crash_points(recording.ops, recording.settings_name, lists.old_bytes, data, deferred={C.BACKUP})
    rng = random.Random("%d %s %d" % (SEED, recording.path, recording.size))
    states, total, how = states_of(points, every, rng)
    by_layout = {}
    for state in states:
        by_layout.setdefault(state.layout_key(), []).append(state)

    def run(key):
        """What one layout loaded; its bytes are dropped here, a million
        items' worth each."""
        checker = pool.get()
        try:
            return key, checker.check(recording, by_layout[key][0], data)
        finally:
            pool.put(checker)

    with concurrent.futures.ThreadPoolExecutor(CHECKERS) as executor:
        results = dict(executor.map(run, list(by_layout)))

    counts = {"old": 0, "new": 0, "mixed": 0, "error": 0, "empty": 0, "torn": 0}
    faults = {}
    checked = []
    last = len(recording.ops)
    for key, group in by_layout.items():
        loaded, without, extra, torn, left = results[key]
        kind = verdict(loaded, lists)
        for state in group:
            counts[kind] += 1
            counts["torn"] += torn
            checked.append((state, kind, loaded))
        def fault(name, message, state=group[0]):
            where = "crash after call %d of %d (%s), %d of %d name changes on disk" % (
                state.point.k, last, recording.ops[state.point.k - 1].label() if state.point.k else "none yet",
                state.prefix, len(state.point.pending_names))
            faults.setdefault(name, []).append("%s: %s: %s" % (what, where, message))

        if kind == "empty":
            fault("empty", "an empty list where a list was stored")
        if kind == "error":
            fault("error", "an error where a list was stored: " + loaded)
        if kind == "mixed":
            fault("mixed", "neither the old list nor the new one: " + loaded[:80])
        if left:
            fault("backup left", "the load left %s in the state folder" % left)
        if without != loaded:
            fault("leftover", "the files %s left beside it change what loads: %s without them, %s with them"
                  % (extra, without[:80], loaded[:80]))
        done = [s for s in group if s.point.k == last]
        if done and kind != "new":
            fault("not durable", "the save had returned, yet the %s list loaded" % kind, done[0])
    for name, messages in sorted(faults.items()):
        for message in messages[:3]:
            failures.check(False, message)
        if len(messages) > 3:
            failures.check(False, "%s: %d more states like these (%s)" % (what, len(messages) - 3, name))
    space = str(total) if total < 10**12 else "about 10^%d" % (len(str(total)) - 1)
    figures = {"items": recording.size, "path": recording.path, "states": len(states), "space": space,
               "built": how, "files": len(by_layout)}
    figures.update(counts)
    return figures, checked


def start_on(args, xvfb, tool_pool, recording, data, state, kind, expected, failures):
    """Lays the state out beside a copy of the program, its backup in the
    program's state folder, starts it, closes it without edits and checks
    what its file then holds: the list that the state loaded (expected)."""
    what = "%d items, %s, start on a %s state (crash after call %d, %d name changes)" % (
        recording.size, recording.path, kind, state.point.k, state.prefix)
    folder = F.Folder(args.program)
    try:
        state_home = os.path.join(folder.runtime, "state")
        state_folder = state_folder_of(state_home)
        checker = tool_pool.get()
        try:
            lay_out(recording, state, data, checker, folder.path, state_home)
        finally:
            tool_pool.put(checker)
        program = F.start(args, xvfb, folder)
        window = failures.expect(what, program.main_window, timeout=120)
        if window is None:
            return False
        outcome, status, title = program.close_and_see(window, timeout=120)
        closed = failures.check(outcome == "ended" and status == 0, "%s: %s, status %s, box %r (stderr: %s)"
                                % (what, outcome, status, title, program.stderr().strip()))
        checker = tool_pool.get()
        try:
            after = checker.load(folder.settings)
        finally:
            tool_pool.put(checker)
        kept = failures.check(after == expected, "%s: the file holds %s after the close, not the list "
                              "it loaded (%s)" % (what, after[:80], expected[:80]))
        backups = [n for n in os.listdir(state_folder) if n.endswith(".inplace") or ".inplace." in n]
        gone = failures.check(not backups, "%s: the program left %s in its state folder" % (what, backups))
        return closed and kept and gone
    finally:
        folder.remove()


def pick_starts(checked, rng):
    """STARTS states, as many kinds of outcome and distinct files as there are."""
    by_kind = {}
    for state, kind, loaded in checked:
        by_kind.setdefault(kind, []).append((state, kind, loaded))
    for group in by_kind.values():
        rng.shuffle(group)
    picked = []
    while len(picked) < STARTS and any(by_kind.values()):
        for kind in sorted(by_kind):
            if by_kind[kind] and len(picked) < STARTS:
                picked.append(by_kind[kind].pop())
    return picked


def main():
    args = F.parse_args([("--all", {"action": "store_true", "help": "every state of the bounded family"})])
    if args.checker is None:
        sys.exit("power_loss.py: --checker (the built load_check) is needed")
    if shutil.which("strace") is None:
        F.skip("strace is needed: scripts/install-deps.sh test")
    prefix = F.unprivileged_prefix()
    started = time.monotonic()
    failures = F.Failures()
    shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    # In memory where it can be, which the scratch folder is not: kept
    # apart, and removed however the test ends.
    scratch = F.harness.keep(tempfile.mkdtemp(prefix="itemlist-power-loss-", dir=shm))
    checkers = []
    try:
        pool = queue.Queue()
        for i in range(CHECKERS):
            checker = Checker(args.checker, scratch, i)
            checkers.append(checker)
            pool.put(checker)
        lists = {size: Lists(size) for size in SIZES}
        jobs = [(size, path) for size in SIZES for path in PATHS]
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as executor:
            recorded = list(executor.map(lambda j: record(args, prefix, scratch, j[0], j[1], lists[j[0]]), jobs))
        figures, starts = {}, []
        for recording, final in recorded:
            what = "%d items, %s" % (recording.size, recording.path)
            F.log("%s: recorded %s" % (what, "; ".join(op.label() for op in recording.ops)))
            for op in recording.ops:
                F.log("    " + op.line)
            data = written_bytes(recording, final)
            entry, checked = check_recording(recording, data, args.all, pool, failures)
            figures[what] = entry
            F.log("%s: %d states built (%s of %s), %d distinct files: %d old, %d new, %d mixed, %d errors, "
                  "%d empty; %d with a torn settings file" % (
                      what, entry["states"], entry["built"], entry["space"], entry["files"], entry["old"],
                      entry["new"], entry["mixed"], entry["error"], entry["empty"], entry["torn"]))
            if recording.path == "in place" and recording.size > 2:
                failures.check(entry["torn"] > 0, "%s: no state tore the settings file: the model tore nothing" % what)
            rng = random.Random("%d starts %s %d" % (SEED, recording.path, recording.size))
            starts += [(recording, data, state, kind, loaded) for state, kind, loaded in pick_starts(checked, rng)]

        xvfbs = queue.Queue()
        servers = []
        lock = threading.Lock()
        done = {}

        def start(job):
            xvfb = xvfbs.get()
            try:
                ok = start_on(args, xvfb, pool, *job, failures)
            finally:
                xvfbs.put(xvfb)
            with lock:
                what = "%d items, %s" % (job[0].size, job[0].path)
                done[what] = done.get(what, 0) + (1 if ok else 0)

        try:
            for _ in range(6):
                server = F.Xvfb()
                servers.append(server)
                xvfbs.put(server)
            with concurrent.futures.ThreadPoolExecutor(len(servers)) as executor:
                list(executor.map(start, starts))
        finally:
            for server in servers:
                server.close()
        for what, entry in figures.items():
            entry["started"] = sum(1 for job in starts if "%d items, %s" % (job[0].size, job[0].path) == what)
            entry["started_ok"] = done.get(what, 0)
            wanted = min(STARTS, entry["states"])
            failures.check(entry["started_ok"] == wanted,
                           "%s: %d of %d states started and closed cleanly" % (what, entry["started_ok"], wanted))
        F.log("%d states started under Xvfb, %d closed cleanly with the list they loaded"
              % (len(starts), sum(done.values())))
    except C.Unmodelled as e:
        failures.check(False, "the save made a call the power-loss model does not know: %s" % e)
        figures = {}
    finally:
        for checker in checkers:
            checker.close()
        shutil.rmtree(scratch, ignore_errors=True)
    name = "power_loss_all" if args.all else "power_loss"
    F.write_figures(args, name, {"paths": figures, "seconds": round(time.monotonic() - started, 1)})
    failures.finish(name)


if __name__ == "__main__":
    main()
