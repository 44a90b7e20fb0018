#!/usr/bin/env python3
"""Power loss, simulated from the save's own trace.

The real program's save is recorded under strace, for lists of 2, 10,000
and 1,000,000 items, on two paths: the normal replace (a new file renamed
over the old one) and the in-place path (the file writable, its folder
not). From each trace the states a power loss can leave on the disk are
built under this model:

  - A write is durable once its file has been synced (fsync, fdatasync).
  - Before that, any subset of its pages may be missing; a missing page
    keeps what the disk held there before (zeros past the old end). The
    write's last page may be torn at a sector (512 bytes): only its first
    sectors reached the disk. A change of size (ftruncate) is durable with
    the file's sync too, and before it may be missing.
  - Creating, linking, renaming and unlinking a name is durable once its
    folder has been synced. Before that, any prefix of those name changes
    may have reached the disk, in their order.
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

Each state is laid out in a scratch folder and loaded as the program loads
it at its start, by its own reader and codec (load_check). What loaded must
be exactly the old list or exactly the new one: never a mix, never an
empty list, never an error. A state that still holds the save's temporary
file loads the same with it as without it. A crash after the last call of
the save loads the new list: the save was done. Only the in-place path may
load a mix, as its contract in platform/ini/IniFile.h says; its mixes are
counted. Twenty states of each list size and path (all, where there are
fewer) are also laid out beside
a copy of the real program, started under Xvfb and closed without edits:
it must end with status 0 and no error box, and its file must then hold the
list it loaded.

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


class Checker:
    """One load_check process and a scratch folder to lay states out in."""

    def __init__(self, tool, root, index):
        self.folder = os.path.join(root, "check-%d" % index)
        os.mkdir(self.folder, 0o700)
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        self.process = subprocess.Popen([tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                        preexec_fn=F.die_with_parent)

    def load(self, path):
        self.process.stdin.write(path.encode() + b"\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline().decode(errors="replace").rstrip("\n")
        if not line:
            raise RuntimeError("load_check ended without an answer for " + path)
        return line

    def check(self, layout, settings_name):
        """Loads the state; then, when it holds files besides the settings
        file, loads it again without them. Returns both answers."""
        for name, data in layout.items():
            F.write_bytes(os.path.join(self.folder, name), data)
        path = os.path.join(self.folder, settings_name)
        try:
            loaded = self.load(path)
            without = loaded
            extra = [n for n in layout if n != settings_name]
            if extra:
                for name in extra:
                    os.remove(os.path.join(self.folder, name))
                without = self.load(path)
            return loaded, without
        finally:
            for name in layout:
                if os.path.exists(os.path.join(self.folder, name)):
                    os.remove(os.path.join(self.folder, name))

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)


class Recording:
    """The save of one list size and path, as strace saw it."""

    def __init__(self, size, path, lists, ops, final_names, settings_name):
        self.size, self.path, self.lists, self.ops = size, path, lists, ops
        self.settings_name, self.final_names = settings_name, final_names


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
        if prefix:
            folder.give_to_nobody()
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
            ops, names = C.parse_trace(f.read(), os.path.realpath(folder.path), settings_name)
        return Recording(size, path, lists, ops, names, settings_name), final
    finally:
        os.chmod(folder.path, 0o755)
        folder.remove()
        shutil.rmtree(log_dir, ignore_errors=True)


def written_bytes(recording, final):
    """The bytes of each write, read off the file the save left: each
    write's range of the inode that ends up under the settings name. A
    write that a later one overwrote could not be told apart: refused."""
    target = recording.final_names.get(recording.settings_name)
    data, covered = {}, []
    for op in recording.ops:
        if op.kind != "write":
            continue
        if op.inode != target or op.offset + op.length > len(final):
            raise C.Unmodelled("a write whose bytes the saved file does not hold: " + op.line)
        if any(op.offset < end and begin < op.offset + op.length for begin, end in covered):
            raise C.Unmodelled("a write over an earlier one: " + op.line)
        covered.append((op.offset, op.offset + op.length))
        data[op] = final[op.offset:op.offset + op.length]
    return data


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

    def layout(self, data):
        names = self.point.names_after(self.prefix)
        return {name: C.materialize(self.point.contents[inode], self.point.pending.get(inode, []),
                                    self.choices.get(inode, ()), data)
                for name, inode in names.items()}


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
            loaded = checker.check({recording.settings_name: content}, recording.settings_name)[0]
            failures.check(loaded == line, "%s: load_check reads the whole %s file as %s, not as the %s list"
                           % (what, name, loaded[:80], name))
    finally:
        pool.put(checker)
    points = C.crash_points(recording.ops, recording.settings_name, lists.old_bytes, data)
    rng = random.Random("%d %s %d" % (SEED, recording.path, recording.size))
    states, total, how = states_of(points, every, rng)
    by_layout = {}
    for state in states:
        by_layout.setdefault(state.layout_key(), []).append(state)

    def run(key):
        """The answers for one layout and the other files it holds; the
        layout's bytes are dropped here, a million items' worth each."""
        layout = by_layout[key][0].layout(data)
        checker = pool.get()
        try:
            answers = checker.check(layout, recording.settings_name)
        finally:
            pool.put(checker)
        return key, (answers, sorted(n for n in layout if n != recording.settings_name))

    with concurrent.futures.ThreadPoolExecutor(CHECKERS) as executor:
        results = dict(executor.map(run, list(by_layout)))

    counts = {"old": 0, "new": 0, "mixed": 0, "error": 0, "empty": 0}
    faults = {}
    checked = []
    last = len(recording.ops)
    for key, group in by_layout.items():
        (loaded, without), extra = results[key]
        kind = verdict(loaded, lists)
        for state in group:
            counts[kind] += 1
            checked.append((state, kind))
        def fault(name, message, state=group[0]):
            where = "crash after call %d of %d (%s), %d of %d name changes on disk" % (
                state.point.k, last, recording.ops[state.point.k - 1].label() if state.point.k else "none yet",
                state.prefix, len(state.point.pending_names))
            faults.setdefault(name, []).append("%s: %s: %s" % (what, where, message))

        if kind == "empty":
            fault("empty", "an empty list where a list was stored")
        if kind == "error":
            fault("error", "an error where a list was stored: " + loaded)
        if kind == "mixed" and recording.path == "replace":
            fault("mixed", "neither the old list nor the new one: " + loaded[:80])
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


def start_on(args, xvfb, tool_pool, recording, data, state, kind, failures):
    """Lays the state out beside a copy of the program, starts it, closes
    it without edits and checks what its file then holds."""
    what = "%d items, %s, start on a %s state (crash after call %d, %d name changes)" % (
        recording.size, recording.path, kind, state.point.k, state.prefix)
    folder = F.Folder(args.program)
    try:
        for name, content in state.layout(data).items():
            F.write_bytes(os.path.join(folder.path, name), content)
        checker = tool_pool.get()
        try:
            expected = checker.load(folder.settings)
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
        return closed and kept
    finally:
        folder.remove()


def pick_starts(checked, rng):
    """STARTS states, as many kinds of outcome and distinct files as there are."""
    by_kind = {}
    for state, kind in checked:
        by_kind.setdefault(kind, []).append((state, kind))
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
    scratch = tempfile.mkdtemp(prefix="itemlist-power-loss-", dir=shm)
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
                  "%d empty" % (what, entry["states"], entry["built"], entry["space"], entry["files"],
                                entry["old"], entry["new"], entry["mixed"], entry["error"], entry["empty"]))
            if recording.path == "in place" and recording.size > 2:
                failures.check(entry["mixed"] > 0, "%s: no state loaded a mix: the model tore nothing" % what)
            rng = random.Random("%d starts %s %d" % (SEED, recording.path, recording.size))
            starts += [(recording, data, state, kind) for state, kind in pick_starts(checked, rng)]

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
