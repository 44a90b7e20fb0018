#!/usr/bin/env python3
"""Killed while saving: the program holds a list of 1,000,000 items and is
killed with SIGKILL at many moments of its save at shutdown. After every
trial the settings file must hold the whole old content or the whole new
one, byte for byte.

The stored list has blanks around its separators, so the save, which writes
the trimmed join of the loaded items, always changes the file: no edit is
needed to tell the new content from the old.

Each worker (one process per pair of cores, up to eight, each with its own
copy of the program and its own settings file) first measures an
undisturbed close, and again after every ten trials, so that the spread
follows the machine's load: when the program reads the old file, when it
writes the new one (QSaveFile's temporary file, open in the program), when
the new file takes the old one's name and when the program ends. The
trials' delays, from the moment the window is asked to close (the
request sent from a process of its own, so that a kill may come before the
program has even read it) to the SIGKILL, are spread evenly over the whole close and a little beyond its
end, and a second share evenly over the write itself: blocks of twenty
trials, ten over each stretch, one at a random point of each tenth of it,
and one more before the write, in shuffled order, so that however many
blocks run, their trials are spread evenly over both stretches. Where each kill fell is read off what the
program had open just before it and what it left: the old file after a
kill before the write or during it (the temporary file open, with some of
the new content in it), the new file after a kill after the rename, or
after an end of its own.

Some delays land after the program has ended by itself, more of them when
the load of the machine changes between a measure and the trials that
follow it. So the workers draw trials until two thirds of the planned
number were killed and at least that number ran (200 kills and 300 trials
by default); after three times that number with fewer kills the test
fails.

Named temporary files that a killed save leaves beside the settings file
are counted and reported; each trial removes them.

With --in-place the program saves in place: it runs as a user without
root rights (as root, the test drops to nobody) in a folder it may not
write, so that its save keeps the old bytes in its state folder and then
writes over the file itself. A kill midway of that write leaves the file
torn; after each trial the program is started again, which puts back what
the kill cut short before it reads the list, and the file must then hold
the whole old or the whole new content, byte for byte, with no backup left
in the state folder. The trials whose kill tore the file are counted: some
must have, or the start's recovery was not tried."""

import multiprocessing
import os
import random
import statistics
import sys
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib as F  # noqa: E402

ITEMS = 1_000_000
SEED = 20240601
# Bytes an item may hold: printable, no separator; trimming leaves them be.
ALPHABET = bytes(c for c in range(0x21, 0x7F) if c != ord(";"))
# Trials are drawn in blocks of this many per stretch of the close.
STRATA = 10


def task(number, in_place):
    """The trial of this number: a stretch of the close and a fraction of
    it. Each block of 2 * STRATA + 1 trials holds one trial in each tenth of
    the whole close (and a little beyond its end), one in each tenth of
    the write and one before the write, in an order of its own, the same
    in every run. The write begins a few milliseconds into a close of a
    tenth of a second or more, a stretch that the tenths of the whole seldom
    hit. A save in
    place overwrites the file in a few milliseconds of its write, after its
    backup is kept and synced, which takes a varying time: there each block
    holds a third STRATA trials, one in each tenth of the overwrite (and a
    little beyond), timed from the moment its first bytes reach the file."""
    stretches = 3 if in_place else 2
    block, at = divmod(number, stretches * STRATA + 1)
    rng = random.Random(SEED * 1000003 + block)
    tasks = [("whole", 1.1 * (i + rng.random()) / STRATA) for i in range(STRATA)]
    tasks += [("write", (i + rng.random()) / STRATA) for i in range(STRATA)]
    if in_place:
        tasks += [("overwrite", 1.2 * (i + rng.random()) / STRATA) for i in range(STRATA)]
    tasks.append(("start", rng.random()))
    rng.shuffle(tasks)
    return tasks[at]


class Tally:
    """What the workers share: the number of the next trial and how many
    trials were killed. A worker takes the next trial until enough were
    killed and at least the planned number were taken, or the most the test
    runs were."""

    def __init__(self, processes, planned, target, most):
        self.lock = processes.Lock()
        self.taken = processes.Value("i", 0, lock=False)
        self.killed = processes.Value("i", 0, lock=False)
        self.planned, self.target, self.most = planned, target, most

    def take(self):
        with self.lock:
            number = self.taken.value
            if number >= self.most or (number >= self.planned and self.killed.value >= self.target):
                return None
            self.taken.value = number + 1
            return number

    def count_killed(self):
        with self.lock:
            self.killed.value += 1


def make_contents():
    rng = random.Random(SEED)
    choices = rng.choices
    lengths = [rng.randint(1, 16) for _ in range(ITEMS)]
    pool = bytes(choices(ALPHABET, k=sum(lengths)))
    items, at = [], 0
    for n in lengths:
        items.append(pool[at:at + n])
        at += n
    old = F.settings_text(b" ; ".join(items))
    new = F.settings_text(b";".join(items))
    return old, new


class Worker:
    def __init__(self, index, args, xvfb, old, new, prefix):
        self.index = index
        self.args = args
        self.xvfb = xvfb
        self.old = old
        self.new = new
        self.prefix = prefix
        self.keep = F.value_span(old)[0]
        self.folder = F.Folder(args.program)
        self.state = os.path.join(self.folder.runtime, "state", "itemlist")
        if args.in_place:
            # The file is the user's and stays so: each trial writes it anew
            # in place.
            F.write_bytes(self.folder.settings, old)
            if os.geteuid() == 0:
                self.folder.give_to_nobody()
            os.chmod(self.folder.path, 0o555)
        self.results = []
        self.timings = []

    def start(self):
        program = F.start(self.args, self.xvfb, self.folder, prefix=self.prefix)
        return program, program.main_window(120)

    def backups(self):
        """What saves in place left in the program's state folder."""
        try:
            return sorted(n for n in os.listdir(self.state) if ".inplace" in n)
        except FileNotFoundError:
            return []

    def overwritten(self, fd):
        """Whether the save has begun to write over the file open at fd."""
        return os.pread(fd, 64, self.keep) != self.old[self.keep:self.keep + 64]

    def after_a_start(self):
        """The settings file once the program has started on it again, which
        puts back what a save in place cut short left; the start is then
        ended, before it could save."""
        program, _ = self.start()
        content = F.read_bytes(self.folder.settings)
        program.kill()
        return content

    def calibrate(self):
        """One save left to run to its end, watched as closely as it can be."""
        F.write_bytes(self.folder.settings, self.old)
        old_inode = os.stat(self.folder.settings).st_ino
        program, window = self.start()
        closer = program.start_closing(window)
        t0 = time.monotonic()
        seen = {}
        replaced = None
        watched = os.open(self.folder.settings, os.O_RDONLY)
        overwrite = None
        while True:
            now = time.monotonic() - t0
            state, _ = F.driver.save_under_way(program.pid, self.folder)
            if state:
                first, _ = seen.get(state, (now, now))
                seen[state] = (first, now)
            if self.args.in_place and overwrite is None and self.overwritten(watched):
                overwrite = [now, None]
            if overwrite and overwrite[1] is None and os.fstat(watched).st_size == len(self.new):
                overwrite[1] = now  # cut to its new size: written over
            if replaced is None:
                try:
                    if os.stat(self.folder.settings).st_ino != old_inode:
                        replaced = now
                except FileNotFoundError:
                    pass
            pid, status = os.waitpid(program.pid, os.WNOHANG)
            if pid == program.pid:
                program.process.returncode = os.waitstatus_to_exitcode(status)
                ended = time.monotonic() - t0
                break
            if now > 120:
                program.kill()
                raise RuntimeError("worker %d: the program did not end after its close" % self.index)
            time.sleep(0.0005)  # leaves the program its share of a small machine
        os.close(watched)
        closer.wait(10)
        content = F.read_bytes(self.folder.settings)
        if content != self.new or program.process.returncode != 0:
            raise RuntimeError("worker %d: an undisturbed save wrote %s with status %s (stderr: %s)"
                               % (self.index, F.describe(content), program.process.returncode,
                                  program.stderr()))
        if self.folder.leftovers() or self.backups():
            raise RuntimeError("worker %d: an undisturbed save left %s" % (self.index,
                                                                           self.folder.leftovers() + self.backups()))
        self.timings.append({"read": seen.get("read"), "write": seen.get("write"),
                             "replaced": replaced, "ended": ended,
                             "overwrite": overwrite[1] - overwrite[0] if overwrite and overwrite[1] else None})

    def trial(self, delay, from_overwrite=False):
        """A kill delay seconds after the close is asked for, or, with
        from_overwrite, after the save's first bytes reach the file."""
        F.write_bytes(self.folder.settings, self.old)
        program, window = self.start()
        closer = program.start_closing(window)
        t0 = time.monotonic()
        if from_overwrite:
            with open(self.folder.settings, "rb") as watched:
                while not self.overwritten(watched.fileno()) and program.process.poll() is None:
                    if time.monotonic() - t0 > 60:
                        break
                    time.sleep(0.0001)
            delay += time.monotonic() - t0
        left = delay - (time.monotonic() - t0)
        if left > 0:
            time.sleep(left)
        ended_first = program.process.poll() is not None
        state, written = (None, 0) if ended_first else F.driver.save_under_way(program.pid, self.folder)
        actual = time.monotonic() - t0
        if not ended_first:
            try:
                os.kill(program.pid, 9)
            except ProcessLookupError:
                pass
        status = program.wait(60)
        # A close request that came after the kill finds no window: its
        # sender's status says nothing of the save.
        closer.wait(10)
        content = F.read_bytes(self.folder.settings)
        torn = F.driver.kept_whole(content, self.old, self.new) is None
        # A save in place holds the file open for writing from before it
        # reads the old bytes, under its lock: its write had begun where
        # the kill left the file changed.
        written_over = content != self.old
        backups_left = []
        if self.args.in_place:
            content = self.after_a_start()
            backups_left = self.backups()
        leftovers = self.folder.leftovers()
        leftover_sizes = []
        for name in leftovers:
            path = os.path.join(self.folder.path, name)
            leftover_sizes.append(os.path.getsize(path))
            os.remove(path)
        kept = F.driver.kept_whole(content, self.old, self.new)
        if kept == "old":
            if self.args.in_place:
                kind = "during" if written_over else "before"
            else:
                kind = "during" if state == "write" or leftovers else "before"
        elif kept == "new":
            kind = "finished" if status == 0 else "after"
        else:
            kind = "corrupt"
            keep = os.path.join(self.args.figures or self.folder.path, "corrupt-%d-%.4f.ini" % (self.index, actual))
            F.write_bytes(keep, content)
        self.results.append({"delay": actual, "kind": kind, "status": status, "state": state,
                             "written": written if state == "write" else None,
                             "leftovers": len(leftovers), "leftover_sizes": leftover_sizes,
                             "size": len(content), "torn": torn, "backups_left": backups_left})

    def delay_for(self, stretch, fraction):
        """A fraction of a stretch of the close as a delay, by this worker's
        latest measurements: the spread follows the machine's load."""
        latest = self.timings[-3:]
        ended = statistics.median(t["ended"] for t in latest)
        writes = [t["write"] for t in latest if t["write"]]
        if stretch == "overwrite":
            overwrites = [t["overwrite"] for t in latest if t["overwrite"]]
            return fraction * (statistics.median(overwrites) if overwrites else 0.005)
        if stretch == "whole" or not writes:
            return fraction * ended
        write_from = 0.9 * min(w[0] for w in writes)
        if stretch == "start":
            return fraction * write_from
        write_to = 1.1 * max(max(w[1] for w in writes),
                             max((t["replaced"] for t in latest if t["replaced"]), default=0))
        return write_from + fraction * (write_to - write_from)

    def run(self, tally, done):
        """In a process of its own, so that no worker's timing waits for
        another's: trials until the tally has enough, measuring again every
        ten trials."""
        error = None
        try:
            self.calibrate()
            count = 0
            while True:
                number = tally.take()
                if number is None:
                    break
                stretch, fraction = task(number, self.args.in_place)
                self.trial(self.delay_for(stretch, fraction), from_overwrite=stretch == "overwrite")
                if self.results[-1]["status"] == -9:
                    tally.count_killed()
                count += 1
                if count % 10 == 0:
                    self.calibrate()
        except Exception:
            error = traceback.format_exc()
        finally:
            os.chmod(self.folder.path, 0o755)
            self.folder.remove()
        done.put((self.index, self.results, self.timings, error))


def main():
    args = F.parse_args([("--trials", {"type": int, "default": 300}),
                         ("--workers", {"type": int, "default": 0}),
                         ("--in-place", {"action": "store_true", "help": "saves in place, each trial started on after"})])
    name = "killed_while_saving_in_place" if args.in_place else "killed_while_saving"
    prefix = F.unprivileged_prefix() if args.in_place else None
    started = time.monotonic()
    failures = F.Failures()
    old, new = make_contents()
    F.log("old file %d bytes, new file %d bytes, %d items" % (len(old), len(new), ITEMS))
    count = args.workers or max(2, min(8, len(os.sched_getaffinity(0)) // 2))

    # Half the trials over the whole close and a little beyond its end,
    # half over the write, from the new file's start to its rename: each
    # as a fraction of that stretch, turned into a delay by its worker.
    # Trials go on past the planned number until two thirds of that number
    # were killed, up to three times the planned number.
    target = -(-2 * args.trials // 3)
    most = 3 * args.trials
    processes = multiprocessing.get_context("fork")
    tally = Tally(processes, args.trials, target, most)
    done = processes.Queue()
    results, timings, errors = [], [], []
    with F.Xvfb() as xvfb:
        workers = [processes.Process(target=Worker(i, args, xvfb, old, new, prefix).run, args=(tally, done))
                   for i in range(count)]
        for w in workers:
            w.start()
        for _ in workers:
            _, worker_results, worker_timings, error = done.get()
            results += worker_results
            timings += worker_timings
            if error:
                errors.append(error)
        for w in workers:
            w.join()
    for error in errors:
        failures.check(False, "a worker failed: %s" % error)

    report_timings(timings, "undisturbed closes")
    kinds = {k: sum(1 for r in results if r["kind"] == k) for k in ("before", "during", "after", "finished", "corrupt")}
    killed = sum(1 for r in results if r["status"] == -9)
    intact = sum(1 for r in results if r["kind"] != "corrupt")
    partial = [s for r in results for s in r["leftover_sizes"]]
    written = [r["written"] for r in results if r["kind"] == "during"]
    F.log("trials %d: killed %d; old file kept %d (before the write %d, during it %d), new file %d "
          "(killed after the rename %d, ended by itself %d); corrupt %d"
          % (len(results), killed, kinds["before"] + kinds["during"], kinds["before"], kinds["during"],
             kinds["after"] + kinds["finished"], kinds["after"], kinds["finished"], kinds["corrupt"]))
    for kind in ("before", "during", "after", "finished"):
        ds = [r["delay"] for r in results if r["kind"] == kind]
        if ds:
            F.log("  %-8s kill delays %.3f .. %.3f s" % (kind, min(ds), max(ds)))
    if written:
        F.log("kills during the write came with %s of the new file's %d bytes written"
              % (fmt_sizes([w for w in written if w is not None]), len(new)))
    F.log("named temporary files left beside the settings file by killed saves: %d (sizes %s)"
          % (len(partial), fmt_sizes(partial)))
    torn = sum(1 for r in results if r["torn"])
    if args.in_place:
        F.log("files torn by the kill, whole after the next start: %d of %d" % (
            sum(1 for r in results if r["torn"] and r["kind"] != "corrupt"), torn))
        failures.check(torn > 0, "no kill tore the file written in place: the start's recovery was not tried")
        failures.check(all(not r["backups_left"] for r in results),
                       "a start left backups in the state folder: %s"
                       % sorted({b for r in results for b in r["backups_left"]}))

    failures.check(len(results) >= args.trials, "only %d of %d trials ran" % (len(results), args.trials))
    failures.check(killed >= target, "only %d of %d trials were killed before the program ended, of %d needed%s"
                   % (killed, len(results), target,
                      " (%d trials are the most this test runs)" % most if len(results) >= most else ""))
    failures.check(kinds["corrupt"] == 0, "%d trial(s) left a file that is neither the old nor the new content"
                   % kinds["corrupt"])
    failures.check(all(r["leftovers"] <= 1 for r in results),
                   "a single killed save left more than one temporary file")
    failures.check(all(r["leftovers"] == 0 for r in results if r["kind"] == "finished"),
                   "a save that ran to its end left a temporary file")
    # The kills must have fallen before, inside and after the write, or the
    # trials did not test the save at all.
    failures.check(kinds["before"] > 0, "no kill fell before the write")
    failures.check(kinds["during"] > 0, "no kill fell during the write of the new file")
    failures.check(kinds["after"] + kinds["finished"] > 0, "no trial ended with the new file")
    F.write_figures(args, name, {
        "items": ITEMS, "old_bytes": len(old), "new_bytes": len(new), "trials": len(results), "killed": killed,
        "intact": intact, "corrupt": kinds["corrupt"], "before_write": kinds["before"],
        "during_write": kinds["during"], "after_rename": kinds["after"], "ended_by_itself": kinds["finished"],
        "temp_files_left": len(partial), "planned_trials": args.trials, "killed_target": target,
        "torn_by_kill": torn, "seconds": round(time.monotonic() - started, 1)})
    failures.finish(name)


def report_timings(timings, what):
    reads = [t["read"] for t in timings if t["read"]]
    writes = [t["write"] for t in timings if t["write"]]
    replaced = [t["replaced"] for t in timings if t["replaced"] is not None]
    ended = [t["ended"] for t in timings]
    overwrites = [t["overwrite"] for t in timings if t.get("overwrite")]
    F.log("%s, %d runs, seconds after the close: old file read %s .. %s, new file written %s .. %s, "
          "renamed into place %s, program ended %s%s"
          % (what, len(timings), fmt([r[0] for r in reads]), fmt([r[1] for r in reads]),
             fmt([w[0] for w in writes]), fmt([w[1] for w in writes]), fmt(replaced), fmt(ended),
             "; the file written over in %s s" % fmt(overwrites) if overwrites else ""))


def fmt(values):
    if not values:
        return "never"
    return "%.3f (%.3f .. %.3f)" % (statistics.median(values), min(values), max(values))


def fmt_sizes(sizes):
    if not sizes:
        return "none"
    return "%d .. %d" % (min(sizes), max(sizes))


if __name__ == "__main__":
    main()
