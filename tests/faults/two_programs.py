#!/usr/bin/env python3
"""Two programs at once, from the same executable, on the same settings
file. The first loads list A; the file is then given list B and the second
starts and loads it. Both are closed, and each save writes the list that
its program holds (the trimmed join: the stored lists have blanks around
their separators, so no edit is needed to tell what each one wrote).

- Closed one after the other, in either order: the file holds the list of
  the program closed last, and in between the list of the one closed first.
- Closed at nearly the same moment (the second close sent 0 to 40 ms after
  the first, both saves of a few megabytes running side by side): the file
  ends holding one of the two lists, whole. A reader polling the file all
  the while must only ever see one whole file: the one from before the
  close, or one of the two saves, never a mix.

No save may leave a file beside the settings file."""

import os
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib as F  # noqa: E402

ITEMS = 200_000


def stored(prefix, count):
    items = [b"%s%06d" % (prefix, i) for i in range(count)]
    return F.settings_text(b" ; ".join(items)), F.settings_text(b";".join(items))


A_STORED, A_SAVED = stored(b"a", ITEMS)
B_STORED, B_SAVED = stored(b"b", ITEMS + 1)
NAMES = {A_STORED: "A as stored", B_STORED: "B as stored", A_SAVED: "A", B_SAVED: "B"}


class Watcher(threading.Thread):
    """Reads the settings file over and over until told to stop."""

    def __init__(self, path):
        super().__init__()
        self.path = path
        self.stop = threading.Event()
        self.reads = 0
        self.seen = []  # the distinct contents in the order first seen
        self.bad = []

    def run(self):
        # One read more once told to stop, after both programs have ended:
        # on a busy machine the thread may not have run since the last save.
        while True:
            stopping = self.stop.is_set()
            try:
                data = F.read_bytes(self.path)
            except FileNotFoundError:
                self.bad.append(b"<no file>")
                if stopping:
                    return
                continue
            self.reads += 1
            name = NAMES.get(data)
            if name is None:
                self.bad.append(data)
            elif not self.seen or self.seen[-1] != name:
                self.seen.append(name)
            if stopping:
                return


def start_both(args, xvfb, folder, failures, what):
    """A loads list A; then B, started on list B. Returns both, or None."""
    F.write_bytes(folder.settings, A_STORED)
    a = F.start(args, xvfb, folder)
    wa = a.wait_window(timeout=60)
    F.write_bytes(folder.settings, B_STORED)
    b = F.start(args, xvfb, folder)
    wb = b.wait_window(timeout=60)
    if not failures.check(wa is not None and wb is not None, "%s: a window did not appear (%s / %s)"
                          % (what, a.stderr().strip(), b.stderr().strip())):
        a.kill()
        b.kill()
        return None
    return (a, wa), (b, wb)


def sequential(args, xvfb, folder, failures, first_name):
    what = "closed one after the other, %s first" % first_name
    both = start_both(args, xvfb, folder, failures, what)
    if both is None:
        return what, False
    programs = {"A": both[0], "B": both[1]}
    saved = {"A": A_SAVED, "B": B_SAVED}
    order = [first_name, "B" if first_name == "A" else "A"]
    before = len(failures.messages)
    for name in order:
        program, window = programs[name]
        program.close_window(window)
        status = program.wait(60)
        failures.check(status == 0, "%s: %s ended with status %s (%s)" % (what, name, status, program.stderr()))
        content = F.read_bytes(folder.settings)
        failures.check(content == saved[name], "%s: after %s closed the file holds %s, not list %s"
                       % (what, name, NAMES.get(content, F.describe(content)), name))
    failures.check(not folder.leftovers(), "%s: files left: %s" % (what, folder.leftovers()))
    return what, len(failures.messages) == before


def together(args, xvfb, folder, failures, first_name, gap):
    what = "closed together, %s first, the other %d ms later" % (first_name, gap * 1000)
    both = start_both(args, xvfb, folder, failures, what)
    if both is None:
        return what, False, None
    programs = {"A": both[0], "B": both[1]}
    second_name = "B" if first_name == "A" else "A"
    before = len(failures.messages)
    watcher = Watcher(folder.settings)
    watcher.start()
    try:
        first, second = programs[first_name], programs[second_name]
        first[0].close_window(first[1])
        time.sleep(gap)
        second[0].close_window(second[1])
        for name, (program, _) in programs.items():
            status = program.wait(60)
            failures.check(status == 0, "%s: %s ended with status %s (%s)"
                           % (what, name, status, program.stderr()))
    finally:
        watcher.stop.set()
        watcher.join()
    content = F.read_bytes(folder.settings)
    final = NAMES.get(content)
    failures.check(final in ("A", "B"), "%s: the file ends holding %s, not one of the two lists"
                   % (what, final or F.describe(content)))
    failures.check(not watcher.bad, "%s: %d of %d reads saw a file that is no whole list, first %s"
                   % (what, len(watcher.bad), watcher.reads, watcher.bad and F.describe(watcher.bad[0])))
    failures.check(watcher.seen and watcher.seen[-1] == final,
                   "%s: the last content seen, %s, is not the final one" % (what, watcher.seen[-1:]))
    failures.check(not folder.leftovers(), "%s: files left: %s" % (what, folder.leftovers()))
    F.log("  %s: %d reads saw %s" % (what, watcher.reads, " -> ".join(watcher.seen)))
    return what, len(failures.messages) == before, final


def main():
    args = F.parse_args()
    failures = F.Failures()
    results = []
    wins = {"A": 0, "B": 0}
    with F.Xvfb() as xvfb:
        folder = F.Folder(args.program)
        try:
            for first in ("B", "A"):
                what, ok = sequential(args, xvfb, folder, failures, first)
                results.append(ok)
                F.log("%-55s %s" % (what, "ok" if ok else "FAILED"))
            for round_ in range(10):
                first = "AB"[round_ % 2]
                gap = [0, 0, 0.005, 0.005, 0.01, 0.01, 0.02, 0.02, 0.04, 0.04][round_]
                what, ok, final = together(args, xvfb, folder, failures, first, gap)
                results.append(ok)
                if final in wins:
                    wins[final] += 1
                F.log("%-55s %s, the file holds %s" % (what, "ok" if ok else "FAILED", final))
        finally:
            folder.remove()
    F.write_figures(args, "two_programs", {
        "cases": len(results), "passed": sum(results),
        "note": "closed together, the file ended holding list A %d times and list B %d times, never a mix"
                % (wins["A"], wins["B"])})
    failures.finish("two_programs")


if __name__ == "__main__":
    main()
