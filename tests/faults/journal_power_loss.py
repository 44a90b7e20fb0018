#!/usr/bin/env python3
"""Power loss on the journal of a run's changes, simulated from the
journal's own writes.

Two runs of the real program are traced under strace, each thread in a
file of its own (the journal's thread makes, writes and syncs it), on a
list of ITEMS items whose text is more than a mebibyte, so that the list
text read at start goes out in pieces behind the first change, in a round
of its own. The first run makes changes of every kind but a whole list
(Move Up, Down, to Top and to Bottom; New; Edit of an item of some
kilobytes, whose record spans pages; Delete; Undo of a Delete, which puts
the item back with two changes of the list; Redo) and is killed once its
journal is on the disk. The second starts on what the first left, restores
it (a whole list) and makes two more changes before it is killed.

From each run's trace the states a power loss can leave the journal in are
built under the model of power_loss.py (crash_states.py): a write is
durable once its file is synced; before that any subset of its pages may
be missing, its last page torn at a sector; a name change is durable once
the folder is synced, any prefix of those before; the power may fail
between any two calls. At every crash point and prefix of name changes
every state is built where they number at most ENUMERATE_UP_TO; elsewhere
the state with every pending page written, the one with none, and SAMPLE
more drawn with a fixed seed.

Each state is laid out in a state folder of its own beside the traced
run's settings file, which still holds the list the runs started from, and
started on by journal_check, which does what the program's start does
(EndedJournal::Find and Rebuild). The list it shows must be one of the
lists the run showed, before some change or after it, never anything else:
no journal that cannot be restored with certainty, none set aside, no list
the run never showed. In order: a state shows no list earlier than the one
its durable writes alone give, nor later than the one all its writes give,
and those two never go back from one crash point to the next; after the
last call every change is there. A state whose journal ends in a torn
record shows a list too (its torn change dropped); the model must tear
some. The journal of the first run, which the second run's restore takes
over and removes once its own journal holds the list, is not laid out with
the second run's states: each state is the traced run's journal alone.

Only the standard library; the program is driven through the end-to-end
tests' session (tests/support/session.py)."""

import os
import itertools
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crash_states as C  # noqa: E402
import faultlib as F  # noqa: E402
from session import Session  # noqa: E402 (faultlib puts tests/support on the path)

SEED = 20270102
SAMPLE = 150
ENUMERATE_UP_TO = 64
ITEMS = 100_000
LONG = "long " + "kept " * 1200  # an item of some 6,000 bytes, near the top
SUFFIX = "edited"


def first_list():
    items = ["item%06d" % i for i in range(ITEMS)]
    items[1] = LONG.strip()
    return items


class Driven:
    """The program run on a session, with the lists it showed, in order."""

    def __init__(self, session, start):
        self.s = session
        self.lists = [list(start)]

    def showed(self, change):
        items = list(self.lists[-1])
        change(items)
        self.lists.append(items)

    def focus_list(self):
        """A click on the first row gives the list the focus; the pointer
        then leaves the window, where no tooltip of a row shows."""
        self.s.click_row(0)
        self.s.xdotool("mousemove", "0", "0")

    def select(self, index):
        """The item at index selected, from the first: the list has the focus."""
        self.s.key_in_main("Home", *(["Down"] * index))

    def move(self, index, keys, to):
        self.select(index)
        self.s.key_in_main(keys)
        self.showed(lambda items: items.insert(to if to >= 0 else len(items), items.pop(index)))

    def new(self, text):
        self.s.key_in_main("Insert")
        self.s.answer("New", text)
        self.showed(lambda items: items.append(text))

    def edit(self, index):
        self.select(index)
        self.s.key_in_main("F2")
        box = self.s.dialog("Edit")
        self.s.key("End")
        self.s.type(SUFFIX)
        self.s.key("Return")
        self.s.dialog_gone(box)
        self.showed(lambda items: items.__setitem__(index, items[index] + SUFFIX))

    def delete(self, index):
        self.select(index)
        self.s.key_in_main("Delete")
        self.s.answer(None, None, ("y",))
        self.showed(lambda items: items.pop(index))

    def back(self, keys, to):
        """Undo or Redo: the list shown before, at index to of the lists."""
        self.s.key_in_main(keys)
        self.showed(lambda items: items.__setitem__(slice(None), self.lists[to]))


def first_run(run):
    """Changes of every kind but a whole list."""
    run.focus_list()
    run.move(0, "alt+Down", 1)
    run.new("fresh one")
    run.edit(0)
    run.move(4, "alt+Up", 3)
    run.delete(2)
    run.back("ctrl+z", len(run.lists) - 2)  # the item put back in its place
    run.back("ctrl+y", len(run.lists) - 2)
    run.move(3, "alt+End", -1)
    run.move(5, "alt+Home", 0)


def second_run(run, restored):
    """The first run's changes restored, as a whole list, and two more."""
    # Shown once the window is, with the keyboard focus; the traced start
    # may take longer than a dialog's time.
    def offered():
        shown = run.s.other_windows()
        return next(iter(shown)) if len(shown) == 1 and run.s.focused() in shown else None

    box = run.s.wait_for("the offer of the ended run's changes", offered, 60)
    run.s.key("Return")
    run.s.dialog_gone(box)
    run.showed(lambda items: items.__setitem__(slice(None), restored))
    run.focus_list()
    run.move(0, "alt+Down", 1)
    run.delete(3)


def journals(folder):
    return {n for n in os.listdir(folder) if n.endswith(".journal")} if os.path.isdir(folder) else set()


def traced_run(args, s, scratch, name, drive):
    """Starts the program under strace, drives it, waits until its journal
    is on the disk and kills it. Returns the journal's stem, its final
    bytes and the trace of the thread that wrote it."""
    state = os.path.join(s.files.runtime, "state", "itemlist")
    before = journals(state)
    traces = tempfile.mkdtemp(prefix="trace-" + name + "-", dir=scratch)
    s.user = ["strace", "-qq", "-ff", "-y", "-s", "0", "-o", os.path.join(traces, "t"), "-e", "trace=" + C.TRACED,
              "-e", "signal=none", "--"]
    s.start()
    s.main_window()
    drive()
    # Every change written and synced: the journal has stopped growing.
    made = F.driver.wait_until("the journal of the run to be made", lambda: journals(state) - before, 20)
    if len(made) != 1:
        raise F.Failure("the run made the journals %s" % sorted(made))
    journal = os.path.join(state, made.pop())
    stem = os.path.basename(journal)[:-len(".journal")]
    sizes = []

    def last_call_synced():
        """The writer's trace ends in a finished sync: a size that stays
        put says nothing of a write whose sync a loaded machine still runs."""
        for trace in os.listdir(traces):
            with open(os.path.join(traces, trace), errors="replace") as f:
                text = f.read()
            if stem in text:
                lines = [line for line in text.splitlines() if line.strip()]
                return bool(lines) and lines[-1].startswith(("fdatasync(", "fsync(")) and lines[-1].endswith("= 0")
        return False

    def settled():
        sizes.append(os.path.getsize(journal))
        # A second unchanged, so that a change the window shows has had
        # its time to reach a writer that a loaded machine is slow to run.
        return len(sizes) > 50 and len(set(sizes[-50:])) == 1 and last_call_synced()

    F.driver.wait_until("the journal to stop growing", settled, 30)
    # The program itself, not strace, which then ends with its whole trace.
    tracer = s.process.pid
    with open("/proc/%d/task/%d/children" % (tracer, tracer)) as f:
        children = [int(p) for p in f.read().split()]
    for pid in children:
        os.kill(pid, signal.SIGKILL)
    s.process.wait(30)
    final = F.read_bytes(journal)
    mine = []
    for trace in sorted(os.listdir(traces)):
        with open(os.path.join(traces, trace), errors="replace") as f:
            text = f.read()
        if stem in text:
            mine.append(text)
    shutil.rmtree(traces, ignore_errors=True)
    if len(mine) != 1:
        raise C.Unmodelled("the journal was written by %d threads, not one" % len(mine))
    return stem, final, mine[0]


def states_of(points, rng):
    """(point, name prefix, choices): at every point and prefix, every state
    where they number at most ENUMERATE_UP_TO; elsewhere all pending pages
    written, none, and SAMPLE drawn at random."""
    states, seen = [], set()

    def add(point, prefix, choices):
        key = (point.k, prefix, tuple(sorted(choices.items())))
        if key not in seen:
            seen.add(key)
            states.append((point, prefix, choices))

    inodes = {point.k: sorted(point.pending) for point in points}
    for point in points:
        for prefix in range(len(point.pending_names) + 1):
            if point.count() <= ENUMERATE_UP_TO:
                for picked in itertools.product(*[list(C.every_choice(point.pending[i])) for i in inodes[point.k]]):
                    add(point, prefix, dict(zip(inodes[point.k], picked)))
                continue
            for corner in (1, 0):
                add(point, prefix, {i: (corner,) * len(p) for i, p in point.pending.items()})
            for _ in range(SAMPLE):
                add(point, prefix, {i: C.random_choice(p, rng) for i, p in point.pending.items()})
    return states


class Checker:
    """journal_check on the lists a run showed, with a state folder to lay
    states out in."""

    def __init__(self, tool, root, lists):
        self.root = tempfile.mkdtemp(prefix="check-", dir=root)
        files = []
        for i, items in enumerate(lists):
            files.append(os.path.join(self.root, "list-%d" % i))
            F.write_bytes(files[-1], ";".join(items).encode())
        self.state = os.path.join(self.root, "state")
        self.process = subprocess.Popen([tool, *files], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        preexec_fn=F.die_with_parent)

    def start_on(self, settings, layout):
        folder = os.path.join(self.state, "itemlist")
        shutil.rmtree(self.state, ignore_errors=True)
        os.makedirs(folder, 0o700)
        os.chmod(self.state, 0o700)
        for name, content in layout.items():
            path = os.path.join(folder, name)
            F.write_bytes(path, content)
            os.chmod(path, 0o600)
        self.process.stdin.write(("%s\t%s\n" % (settings, self.state)).encode())
        self.process.stdin.flush()
        line = self.process.stdout.readline().decode(errors="replace").rstrip("\n")
        if not line:
            raise RuntimeError("journal_check ended without an answer")
        verdict, indices, torn, aside, *why = line.split(" ", 4)
        shown = [] if indices == "-" else [int(i) for i in indices.split(",")]
        return verdict, shown, torn == "1", int(aside), " ".join(why)

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)
        shutil.rmtree(self.root, ignore_errors=True)


def check(args, what, settings, folder, stem, final, trace, lists, scratch, failures):
    """Builds and checks the crash states of one traced run; returns its
    figures."""
    ops, _ = C.parse_trace(trace, os.path.realpath(folder), stem)
    last = len(lists) - 1
    data = C.bytes_of_writes(ops, final)  # each write's bytes, read off the journal the run left
    points = C.crash_points(ops, stem, b"", data)
    states = states_of(points, random.Random("%d %s" % (SEED, what)))
    checker = Checker(os.path.join(os.path.dirname(args.checker), "itemlist_journal_check"), scratch, lists)
    counts = {"file": 0, "journal": 0, "torn": 0, "faults": 0}
    # The lowest and the highest list each crash point may show: what its
    # durable writes alone give, and what all of them give.
    low, high = {}, {}
    try:
        answers = []
        for point, prefix, choices in states:
            names = point.names_after(prefix)
            layout = {name: C.materialize(point.contents[inode], point.pending.get(inode, []),
                                          choices.get(inode, ()), data)
                      for name, inode in names.items() if name != stem}
            answers.append((point, prefix, choices, checker.start_on(settings, layout)))
    finally:
        checker.close()

    def fault(point, prefix, message):
        counts["faults"] += 1
        if counts["faults"] <= 5:
            where = "crash after call %d of %d (%s), %d of %d name changes on disk" % (
                point.k, len(ops), ops[point.k - 1].label() if point.k else "none yet", prefix,
                len(point.pending_names))
            failures.check(False, "%s: %s: %s" % (what, where, message))

    for point, prefix, choices, (verdict, shown, torn, aside, why) in answers:
        counts[verdict] = counts.get(verdict, 0) + 1
        counts["torn"] += 1 if torn else 0
        if verdict not in ("file", "journal"):
            fault(point, prefix, "the start finds %s (%s)" % (verdict, why))
        elif not shown:
            fault(point, prefix, "the start shows a list the run never showed")
        if aside:
            fault(point, prefix, "the start set %d journal(s) aside" % aside)
        everything = prefix == len(point.pending_names) and all(set(c) == {1} for c in choices.values())
        nothing = prefix == 0 and all(set(c) <= {0} for c in choices.values())
        if shown and everything:
            high[point.k] = shown
        if shown and nothing:
            low[point.k] = shown
    # The bounds of each point, taken in order: never back from one point
    # to the next.
    floor, ceiling, bounds = 0, 0, {}
    for point in points:
        if point.k not in low or point.k not in high:
            continue
        at_least = [i for i in low[point.k] if i >= floor]
        at_most = [i for i in high[point.k] if i >= ceiling]
        if not at_least or not at_most:
            fault(point, 0, "the list shown goes back to an earlier one")
            continue
        floor, ceiling = min(at_least), min(at_most)
        # Lists of equal items (an Undo's and the one before the change it
        # undoes) make a list's place ambiguous: what all the writes give
        # may be the later of two equal lists. A write that carries more
        # than one change, as a writer slow to wake on a loaded machine
        # makes, can tear between them and show the list in between, so
        # a state may show up to the latest list equal to what all give.
        bounds[point.k] = (floor, ceiling, max(at_most))
    for point, prefix, choices, (verdict, shown, torn, aside, why) in answers:
        if shown and point.k in bounds:
            lo, _, hi = bounds[point.k]
            if not any(lo <= i <= hi for i in shown):
                fault(point, prefix, "lists %s shown where only %d to %d may be" % (shown, lo, hi))
    failures.check(bounds.get(len(ops), (None, None, None))[1] == last,
                   "%s: after the last call the start does not show the last list" % what)
    failures.check(bounds.get(len(ops), (None, None, None))[0] == last,
                   "%s: with the last call's writes on the disk the start does not show the last list" % what)
    failures.check(counts["torn"] > 0, "%s: no state tore a record: the model tore nothing" % what)
    if counts["faults"] > 5:
        failures.check(False, "%s: %d more states like these" % (what, counts["faults"] - 5))
    F.log("%s: recorded %s" % (what, "; ".join(op.label() for op in ops)))
    figures = {"calls": len(ops), "states": len(states), "lists": len(lists), "shown_from_file": counts["file"],
               "shown_from_journal": counts["journal"], "torn": counts["torn"], "faults": counts["faults"]}
    F.log("%s: %d states at %d crash points, %d showing the settings file's list, %d a journal's list, %d of them "
          "with a torn last record; %d faults" % (what, len(states), len(points), counts["file"], counts["journal"],
                                                  counts["torn"], counts["faults"]))
    return figures


def main():
    args = F.parse_args()
    if args.checker is None:
        sys.exit("journal_power_loss.py: --checker (the built load_check, beside journal_check) is needed")
    if shutil.which("strace") is None:
        F.skip("strace is needed: scripts/install-deps.sh test")
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            F.skip("%s is needed: scripts/install-deps.sh test" % tool)
    started = time.monotonic()
    failures = F.Failures()
    scratch = tempfile.mkdtemp(prefix="itemlist-journal-power-loss-")
    s = Session(args.program, args.tools)
    figures = {}
    try:
        start = first_list()
        s.write_settings(F.settings_text(";".join(start).encode()))
        # The state folder is there before the runs: its making is no
        # journal write.
        state = os.path.join(s.files.runtime, "state", "itemlist")
        os.makedirs(state, 0o700)
        os.chmod(os.path.dirname(state), 0o700)
        first = Driven(s, start)
        stem, final, trace = traced_run(args, s, scratch, "first", lambda: first_run(first))
        figures["changes"] = check(args, "changes of every kind", s.ini, state, stem, final, trace, first.lists,
                                   scratch, failures)
        second = Driven(s, start)
        stem, final, trace = traced_run(args, s, scratch, "second", lambda: second_run(second, first.lists[-1]))
        figures["restored"] = check(args, "a restore and changes after it", s.ini, state, stem, final, trace,
                                    second.lists, scratch, failures)
    except C.Unmodelled as e:
        failures.check(False, "the journal made a call the power-loss model does not know: %s" % e)
    except F.Failure as e:
        failures.check(False, "the run: %s" % e)
    finally:
        s.stop()
        s.remove_folder()
        shutil.rmtree(scratch, ignore_errors=True)
    figures["seconds"] = round(time.monotonic() - started, 1)
    F.log("figures journal_power_loss: %s" % figures)
    failures.finish("journal_power_loss")


if __name__ == "__main__":
    main()
