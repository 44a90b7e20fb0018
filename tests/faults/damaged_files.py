#!/usr/bin/env python3
"""Damaged settings files: the program starts on each file of the corpus
in tests/data/damaged/ and on a few large ones made here (a line of 100 MB,
a million short lines), and is closed at once, without an edit. Then:

- it started: its window showed, and it ended with status 0 and no error
  box; or, for a file that cannot be read (a folder in the file's place),
  it said so in the error box at the start, showed no window, ended with
  status 0 once the box was answered and left the file untouched;
- every byte of the file outside the value of "String" is unchanged. Where
  the value lies is found by a reader of the tests' own (faultlib's
  value_span, for the old file and for the new), and the bytes before and
  after it are then compared here, byte for byte. A file without the value gets it
  added: the new file must be the old one with one piece inserted, the
  key's line (and the section's, where that was missing), and nothing
  else changed;
- the new value is the old one as the list keeps it: split at ";", each
  item without the blank and control characters at its ends, joined with
  ";" again;
- no file is left beside the settings file."""

import os
import random
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib as F  # noqa: E402

MB = 1 << 20
TRIMMED = bytes(range(33))  # the bytes that trimming removes: codes 0 to 32


def kept_value(value):
    """The value as the list holds it after a load: items trimmed."""
    return b";".join([item.strip(TRIMMED) for item in value.split(b";")])


def items_line(size, seed):
    """About size bytes of items of printable bytes, blanks and tabs among
    them, with ";" between them: about one item per 9 bytes."""
    table = bytearray(range(256))
    printable = bytes(c for c in range(0x21, 0x7F) if c != ord(";"))
    for b in range(256):
        table[b] = ord(";") if b < 28 else (ord(" ") if b < 34 else (ord("\t") if b < 36 else printable[b % len(printable)]))
    return random.Random(seed).randbytes(size).translate(bytes(table))


def generated_cases():
    """The large files, made here rather than committed."""
    head = b"[Last Used Items]\n"
    yield "generated: a value of one item of 100 MB", F.settings_text(b"x" * (100 * MB))
    yield "generated: a value of 100 MB of items", F.settings_text(items_line(100 * MB, 7))
    yield ("generated: a line of 100 MB in another section",
           b"[Blob]\ndata=" + b"z" * (100 * MB) + b"\n" + head + b"String=alpha ; beta\n")
    lines = b"".join(b"k%07d=v ; w\n" % i for i in range(500_000))
    yield ("generated: a million short lines around the key",
           head + lines + b"String=alpha ; beta\n" + lines + b"[After]\nk=v\n")
    yield "generated: a million short lines, no key", b"".join(b"line %d\r\n" % i for i in range(1_000_000))
    yield "generated: a million lone CR lines", head + b"String=a ; b\r" + b"x=y\r" * 1_000_000


def compare(old, new):
    """Returns (bytes outside the value in the old file, of them preserved,
    problems found)."""
    problems = []
    old_span, new_span = F.value_span(old), F.value_span(new)
    if new_span is None:
        return 0, 0, ["the new file has no value of String"]
    nb, ne = new_span
    if old_span is not None:
        ob, oe = old_span
        outside = len(old) - (oe - ob)
        before_same = nb == ob and new[:nb] == old[:ob]
        after_same = new[ne:] == old[oe:]
        if not before_same:
            problems.append("the bytes before the value changed (old value at %d, new at %d)" % (ob, nb))
        if not after_same:
            problems.append("the bytes after the value changed: %s, were %s"
                            % (F.describe(new[ne:]), F.describe(old[oe:])))
        preserved = (ob if before_same else common_prefix(old[:ob], new[:nb])) + \
            (len(old) - oe if after_same else common_suffix(old[oe:], new[ne:]))
        expected = kept_value(old[ob:oe])
        if new[nb:ne] != expected:
            problems.append("the value %s became %s, where %s was expected"
                            % (F.describe(old[ob:oe]), F.describe(new[nb:ne]), F.describe(expected)))
        return outside, preserved, problems
    # No value before: the save inserts one piece that holds the key's line.
    outside = len(old)
    grown = len(new) - len(old)
    p = common_prefix(old, new)
    s = common_suffix(old, new)
    if grown <= 0 or p + s < len(old):
        problems.append("the new file is not the old one with a piece inserted")
        return outside, min(len(old), p + s), problems
    start = len(old) - s  # the earliest place where the insertion fits
    start = max(0, min(start, p))
    piece = new[start:start + grown]
    if not (start <= nb and ne <= start + grown and b"String=" in piece):
        problems.append("the inserted piece %s does not hold the key's line" % F.describe(piece))
    if new[nb:ne] != b"":
        problems.append("a file without the value got the value %s" % F.describe(new[nb:ne]))
    return outside, len(old), problems


def common_prefix(a, b):
    n = min(len(a), len(b))
    lo, hi = 0, n
    while lo < hi:  # binary search on whole slices: fast on 100 MB
        mid = (lo + hi + 1) // 2
        if a[:mid] == b[:mid]:
            lo = mid
        else:
            hi = mid - 1
    return lo


def common_suffix(a, b):
    n = min(len(a), len(b))
    lo, hi = 0, n
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if a[len(a) - mid:] == b[len(b) - mid:]:
            lo = mid
        else:
            hi = mid - 1
    return lo


def run_file(args, xvfb, name, old, failures, totals):
    folder = F.Folder(args.program)
    try:
        F.write_bytes(folder.settings, old)
        program = F.start(args, xvfb, folder)
        window = failures.expect(name, program.main_window, timeout=120)
        if window is None:
            return
        what, status, _ = program.close_and_see(window, timeout=120)
        failures.check(what == "ended" and status == 0, "%s: after the close: %s, status %s (stderr: %s)"
                       % (name, what, status, program.stderr().strip()))
        totals["started"] += 1
        new = F.read_bytes(folder.settings)
        outside, preserved, problems = compare(old, new)
        for problem in problems:
            failures.check(False, "%s: %s" % (name, problem))
        totals["outside"] += outside
        totals["preserved"] += preserved
        totals["changed"] += 1 if preserved < outside else 0
        failures.check(not folder.leftovers(), "%s: files left: %s" % (name, folder.leftovers()))
    finally:
        folder.remove()


def run_unreadable(args, xvfb, failures, totals):
    """A folder where the settings file should be: it cannot be read."""
    name = "generated: a folder in the file's place"
    folder = F.Folder(args.program)
    try:
        os.mkdir(folder.settings)
        F.write_bytes(os.path.join(folder.settings, "inside"), b"kept")
        before = os.stat(folder.settings).st_mtime_ns
        program = F.start(args, xvfb, folder)
        title = failures.expect(name, program.box_then_end)
        failures.check(title is not None and F.MAIN_CAPTION not in program.titles_seen,
                       "%s: the window showed" % name)
        failures.check(os.path.isdir(folder.settings) and os.listdir(folder.settings) == ["inside"]
                       and os.stat(folder.settings).st_mtime_ns == before, "%s: the folder was changed" % name)
        totals["reported"] += 1
    finally:
        folder.remove()


def main():
    args = F.parse_args()
    started = time.monotonic()
    failures = F.Failures()
    totals = {"started": 0, "reported": 0, "outside": 0, "preserved": 0, "changed": 0}
    corpus = sorted(n for n in os.listdir(args.data) if n.endswith(".ini"))
    if not failures.check(len(corpus) >= 30, "the corpus in %s holds only %d files" % (args.data, len(corpus))):
        failures.finish("damaged_files")
    with F.Xvfb() as xvfb:
        for name in corpus:
            before = len(failures.messages)
            run_file(args, xvfb, name, F.read_bytes(os.path.join(args.data, name)), failures, totals)
            F.log("%-55s %s" % (name, "ok" if len(failures.messages) == before else "FAILED"))
        generated = 0
        for name, old in generated_cases():
            before = len(failures.messages)
            t = time.monotonic()
            run_file(args, xvfb, name, old, failures, totals)
            generated += 1
            F.log("%-55s %s (%d bytes, %.1f s)" % (name, "ok" if len(failures.messages) == before else "FAILED",
                                                    len(old), time.monotonic() - t))
        run_unreadable(args, xvfb, failures, totals)
        generated += 1
    files = len(corpus) + generated
    F.log("damaged files tried: %d (%d committed, %d made here); started %d, reported unreadable %d; "
          "bytes outside the value: %d, preserved %d; files changed outside the value: %d"
          % (files, len(corpus), generated, totals["started"], totals["reported"], totals["outside"],
             totals["preserved"], totals["changed"]))
    F.write_figures(args, "damaged_files", {
        "files": files, "committed": len(corpus), "generated": generated, "started": totals["started"],
        "reported": totals["reported"], "bytes_outside_value": totals["outside"],
        "bytes_preserved": totals["preserved"], "files_changed_outside_value": totals["changed"],
        "seconds": round(time.monotonic() - started, 1)})
    failures.finish("damaged_files")


if __name__ == "__main__":
    main()
