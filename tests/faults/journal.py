#!/usr/bin/env python3
"""The journal of a run's changes, on the real program under Xvfb: runs
that end without their save (SIGKILL a moment after a change), the next
start's offer of their changes, and the journals a start must not use.

- An ended run, after each kind of change (each command, a drag, Undo,
  Redo): the next start offers its changes in a box over the window.
  Escape, or the box closed as a window manager closes it, keeps them: the
  list stays as saved, the journal stays after the close and is offered
  again at the next start. Restore (Enter) shows the list the killed run
  showed, as one step that Undo (the menu's entry, or Ctrl+Z) takes back
  and Redo does again; the close saves it and leaves no journal. Discard
  (Tab, Return) keeps the list as saved and leaves no journal.
- A run killed again just after a Restore is offered once at the next
  start, not twice: the ended run's journal went once the new one held
  its list. An ended run whose list came back to the saved one is not
  offered.
- Copies of the program on one settings file: a copy started beside a
  running one is not offered the running one's changes, nor after that
  one closed in order; a copy started beside a running one and a killed
  one is offered the killed one's alone; two killed runs are offered one
  after the other, the last changed first.
- The settings file written anew between the kill and the next start:
  Restore gives the killed run's list still, from the list text its
  journal holds. A journal without that text cannot give the list with
  certainty, and says so (Keep, its default, and Discard), unless the
  settings file is unchanged.
- Damaged journals in the state folder before a start (empty, random
  bytes, a header cut short, a bit flipped in a change that later syncs
  followed, a torn last record, a symbolic link, a FIFO, another user's
  file, a huge sparse file of garbage, a real journal run on by a huge
  hole, another settings file's journals): the window shows with the saved
  list, no box offers a restore of the bad ones, those set aside get one
  line on standard error and stay beside the folder's other files, never
  deleted, also by a later run that closes in order. A journal torn at
  its end is offered without its torn record; one damaged in the middle
  is offered only to be kept or discarded; another settings file's are
  left as they are. A state folder that others may enter is not used.
- Runs that end in order: a run with no change makes no state folder; a
  run with changes keeps one journal (mode 0600, locked, in a folder of
  mode 0700) and leaves no file in the state folder after its close, a
  SIGTERM, or Discard in the box of a save that failed.

A case is judged by what the window shows (each item read back through
the clipboard), the boxes it shows, the settings file and the state
folder. The cases run side by side, each on its own Xvfb in its own
folder, whose runtime folder holds its state folder."""

import concurrent.futures
import fcntl
import os
import random
import re
import shutil
import signal
import stat
import struct
import sys
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import faultlib as F  # noqa: E402
import driver  # noqa: E402
from cases_editing import ABC, button, delete, row  # noqa: E402
from cases_list import COMMANDS, keys, selected_after  # noqa: E402
from session import Failure, Session, settings  # noqa: E402

# A person's pause after the last change before the kill: a change is on
# the disk within a moment of being made.
PAUSE = 1.0
JOURNAL = re.compile(r"[0-9a-f]{16}-[0-9a-f]{16}\.journal\Z")
ALPHA_BETA_GAMMA = [b"alpha", b"beta", b"gamma"]
GiB = 1 << 30


def items(value):
    return value.split(b";")


# --- the state folder and its journals --------------------------------------

def state_folder(s):
    """The folder of the program's state: itemlist in the XDG_STATE_HOME
    of the session's environment (in the case's runtime folder)."""
    if s.env is None:
        s.start_server()
    return os.path.join(s.env["XDG_STATE_HOME"], "itemlist")


def state_names(s):
    folder = state_folder(s)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def journals(s):
    return [n for n in state_names(s) if JOURNAL.match(n)]


def expect_journals(s, names, what):
    seen = journals(s)
    if seen != sorted(names):
        raise Failure(f"{what}: the state folder holds the journals {seen}, expected {sorted(names)}")


def expect_no_state(s, what):
    """No file in the state folder (which may be gone itself)."""
    left = state_names(s)
    if left:
        raise Failure(f"{what}: the state folder still holds {left}")


def wait_until_kept(s, name, with_base=False):
    """Waits for the journal name to hold a change on the disk (with_base:
    and the list text read at the start, which follows its first round).
    A journal has its name before its first change is synced, which a
    loaded machine can take over a second for."""
    path = os.path.join(state_folder(s), name)
    wanted = [CHANGE_KINDS] + ([[BASE_CHUNK]] if with_base else [])
    s.wait_for(f"the journal {name} to hold its change" + (" and the list text read at the start" if with_base else ""),
               lambda: all(any(kind in kinds for _, _, kind, _ in records(driver.read_bytes(path))) for kinds in wanted))


def kill_when_kept(s, before=(), with_base=False):
    """SIGKILL a person's pause after the last change, once a journal
    other than those before holds it (see wait_until_kept); returns the
    journal's name."""
    made = s.wait_for("the run's journal", lambda: [n for n in journals(s) if n not in before])
    wait_until_kept(s, made[0], with_base)
    time.sleep(PAUSE)
    s.program_run.kill()
    return made[0]


# The records of a journal, read by their lengths alone: magic, kind,
# batch, time and payload length in the machine's byte order, the payload,
# and a sum that is the program's to check.
RECORD = struct.Struct("=IIQQQ")
MAGIC = 0x4C4A4C49
SUM = 8
BASE_CHUNK = 2
CHANGE_KINDS = range(3, 8)  # insert, remove, change, move, the whole list


def records(data):
    """(start, end, kind, batch) of each record of data, up to the first
    that does not read."""
    found, at = [], 0
    while at + RECORD.size + SUM <= len(data):
        magic, kind, batch, _, length = RECORD.unpack_from(data, at)
        end = at + RECORD.size + length + SUM
        if magic != MAGIC or end > len(data):
            break
        found.append((at, end, kind, batch))
        at = end
    return found


# --- what the window shows ---------------------------------------------------

def expect_shown(s, expected, what):
    """The list box shows expected, in order: each item selected and copied
    with Ctrl+C (Home, End, Home again, then Down to each next item), the
    list given the keyboard focus by a click on its first row. With a box
    over the window, the window takes none of it."""
    texts = [i.decode() for i in expected]
    s.focus_main()
    s.click_row(0)
    for key, text in [("Home", texts[0]), ("End", texts[-1]), ("Home", texts[0])] + \
            [("Down", t) for t in texts[1:]]:
        s.clipboard_after((key, "ctrl+c"), text, f"{what}: the item that {key} selects")
    if s.other_windows():
        raise Failure(f"{what}: {sorted(s.other_windows().values())} showed over the window")


def offer(s, what):
    """Waits for the box that offers an ended run's changes, with the
    keyboard focus: untitled, it has the program's name as its title."""
    box = s.dialog(what=f"{what}: the box that offers an ended run's changes")
    title = s.windows().get(box)
    name = os.path.basename(s.program)
    if title != name:
        raise Failure(f'{what}: the offer\'s box is titled "{title}", not "{name}"')
    return box


RESTORE, KEEP, DISCARD = ("Return",), ("Escape",), ("Tab", "Return")
CLOSE_BOX = "close"  # the box closed as a window manager closes it


def answer_offer(s, answer, what):
    box = offer(s, what)
    if answer == CLOSE_BOX:
        s.program_run.close_window(box)
    else:
        s.key(*answer)
    s.dialog_gone(box)


def start(s, what, answers=(), shown=None):
    """Starts the program, waits for its window, answers the boxes that
    offer ended runs' changes in turn, and checks that the window shows
    the list shown and no further box."""
    s.start()
    s.main_window()
    for n, answer in enumerate(answers):
        answer_offer(s, answer, f"{what}, box {n + 1}")
    if shown is not None:
        expect_shown(s, shown, what)


def close_saving(s, saved, what):
    """Closes the window: the program ends with 0 and shows nothing, its
    settings file holds the list saved and its folder nothing else."""
    s.close()
    try:
        s.expect_saved(settings(b";".join(saved)))
    except Failure as failure:
        raise Failure(f"{what}: {failure}") from None


def steps_of(s, steps):
    for step in steps:
        step(s)


# --- ended runs, by their last change -----------------------------------------
#
# Each kind of change from the list alpha, beta, gamma: its steps and the
# list they leave. The commands and the drag are the list tests' own;
# Undo ends on an edit whose item a delete took, Redo on an item added.

def undo_to(selected):
    return selected_after(("ctrl+z",), selected)


def redo_to(selected):
    return selected_after(("ctrl+shift+z",), selected)


CHANGES = {name: (steps, after) for name, (steps, after, _, _) in COMMANDS.items()}
CHANGES["undo"] = (COMMANDS["edit"][0] + COMMANDS["delete"][0] + [undo_to("delta")], b"alpha;delta;gamma")
CHANGES["redo"] = (COMMANDS["new"][0] + [undo_to("gamma"), redo_to("delta")], b"alpha;beta;gamma;delta")

CASES = {}


def case(name):
    def register(function):
        CASES[name] = function
        return function
    return register


def ended_run(s, steps, after, what, with_base=False):
    """A run from alpha, beta, gamma that makes the steps, shows the list
    after, and is killed (with_base: once its journal holds the list text
    read at the start): its journal's name."""
    s.write_settings(ABC)
    start(s, f"{what}, the run to be killed")
    steps_of(s, steps)
    expect_shown(s, after, f"{what}, before the kill")
    name = kill_when_kept(s, with_base=with_base)
    s.expect_settings(ABC)
    return name


def kept_then_restored(name, steps, after, keep, undo):
    """Kept at one start (keep: Escape, or the box closed), offered again
    at the next and restored there; undo: Ctrl+Z or the menu's Undo."""
    @case(f"{name}: kept, offered again, restored")
    def run(s):
        shown = items(after)
        journal = ended_run(s, steps, shown, name)
        start(s, "the start that keeps", [keep], ALPHA_BETA_GAMMA)
        close_saving(s, ALPHA_BETA_GAMMA, "the close after keeping")
        expect_journals(s, [journal], "after keeping")
        start(s, "the start that restores", [RESTORE], shown)
        if undo == "menu":
            s.choose(1, s.right_click_row(0))  # Undo, the first entry that applies
        else:
            s.key_in_main("ctrl+z")
        expect_shown(s, ALPHA_BETA_GAMMA, f"after the Undo of the Restore by {undo}")
        s.key_in_main("ctrl+shift+z")
        expect_shown(s, shown, "after its Redo")
        close_saving(s, shown, "the close after the Restore")
        expect_no_state(s, "after the close of the run that restored")


def discarded(name, steps, after):
    @case(f"{name}: discarded")
    def run(s):
        ended_run(s, steps, items(after), name)
        start(s, "the start that discards", [DISCARD], ALPHA_BETA_GAMMA)
        close_saving(s, ALPHA_BETA_GAMMA, "the close after the Discard")
        expect_no_state(s, "after the close of the run that discarded")


for i, (name, (steps, after)) in enumerate(CHANGES.items()):
    kept_then_restored(name, steps, after, KEEP if i % 2 == 0 else CLOSE_BOX, "menu" if i % 2 else "ctrl+z")
    discarded(name, steps, after)


@case("killed again just after a Restore: offered once")
def killed_after_restore(s):
    steps, after = CHANGES["new"]
    shown = items(after)
    first = ended_run(s, steps, shown, "the first run")
    start(s, "the start that restores", [RESTORE], shown)
    # The ended run's journal goes once this run's own holds the list.
    s.wait_for("the ended run's journal to go", lambda: journals(s) and first not in journals(s))
    kill_when_kept(s, before=[first])
    start(s, "the start after the second kill", [RESTORE], shown)
    close_saving(s, shown, "the close")
    expect_no_state(s, "after the close")


@case("an ended run back at the saved list: not offered")
def back_at_saved_list(s):
    ended_run(s, COMMANDS["delete"][0] + [undo_to("beta")], ALPHA_BETA_GAMMA, "the run killed")
    start(s, "the next start", shown=ALPHA_BETA_GAMMA)
    expect_journals(s, [], "once the window shows")
    close_saving(s, ALPHA_BETA_GAMMA, "the close")


# --- copies of the program on one settings file ------------------------------

class JournalSession(Session):
    """A Session that may run several copies of the program at once on its
    folder: the session's own is the one started last, whose window is on
    top, and the session's steps act on it."""

    def __init__(self, program, tools):
        super().__init__(program, tools)
        self.runs = []  # every copy started beside another, and those it stood beside

    def start_beside(self, what, answers=(), shown=None):
        """Starts another copy beside the one running, as start() does;
        returns the one that was running."""
        before = (self.program_run, self.main_id)
        self.program_run = driver.Program(self.env, self.files, self.tools)
        self.runs += [before[0], self.program_run]
        self.main_window()
        for n, answer in enumerate(answers):
            answer_offer(self, answer, f"{what}, box {n + 1}")
        if shown is not None:
            expect_shown(self, shown, what)
        return before

    def switch_to(self, run):
        """Makes run, as start_beside returned it, the session's own."""
        self.program_run, self.main_id = run

    def stop(self):
        for program in self.runs:
            program.kill()
        super().stop()
        for program in self.runs:
            program.finish()


ABC_DELTA = items(b"alpha;beta;gamma;delta")
AB = [b"alpha", b"beta"]


def first_of_two(s):
    """A runs from alpha, beta, gamma and adds delta; B starts beside it,
    is offered nothing, and deletes gamma. Returns A's run and both
    journals' names; B is the session's own."""
    s.write_settings(ABC)
    start(s, "A")
    steps_of(s, CHANGES["new"][0])
    a_journal = s.wait_for("A's journal", lambda: journals(s))[0]
    wait_until_kept(s, a_journal)
    a = s.start_beside("B beside A", shown=ALPHA_BETA_GAMMA)
    steps_of(s, [row(2), delete("y")])
    expect_shown(s, AB, "B after its Delete")
    b_journal = s.wait_for("B's journal", lambda: [n for n in journals(s) if n != a_journal])[0]
    wait_until_kept(s, b_journal)
    return a, a_journal, b_journal


def close_c_then_b(s, b):
    """Closes C, the session's own, which shows A's list, then B: each
    saves its list, and no journal is left."""
    close_saving(s, ABC_DELTA, "C's close")
    s.switch_to(b)
    close_saving(s, AB, "B's close")
    expect_no_state(s, "after every close")


@case("copies: not offered a running copy's changes")
def running_copy_not_offered(s):
    a, _, b_journal = first_of_two(s)
    b = s.program_run, s.main_id
    s.switch_to(a)
    close_saving(s, ABC_DELTA, "A's close")
    expect_journals(s, [b_journal], "after A's close")
    s.switch_to(b)
    s.start_beside("C beside B, after A's close", shown=ABC_DELTA)
    close_c_then_b(s, b)


@case("copies: offered a killed copy's changes, not a running one's")
def killed_copy_offered(s):
    a, _, _ = first_of_two(s)
    a[0].kill()
    close_c_then_b(s, s.start_beside("C beside B, after A's kill", [RESTORE], ABC_DELTA))


@case("copies: two killed, offered the last changed first")
def two_killed_copies(s):
    a, _, b_journal = first_of_two(s)
    time.sleep(PAUSE)
    a[0].kill()
    s.program_run.kill()
    # B's changes, the last made, are kept; A's restored.
    start(s, "the next start", [KEEP, RESTORE], ABC_DELTA)
    close_saving(s, ABC_DELTA, "its close")
    expect_journals(s, [b_journal], "after the close")
    start(s, "the start after", [DISCARD], ABC_DELTA)
    close_saving(s, ABC_DELTA, "its close")
    expect_no_state(s, "after every close")


# --- the settings file written anew after the kill ----------------------------

XY = [b"xray", b"yankee"]


def without_base(s, name):
    """Takes the records of the list text read at the start out of the
    journal name: every other record stays whole."""
    path = os.path.join(state_folder(s), name)
    data = driver.read_bytes(path)
    chunks = [(a, b) for a, b, kind, _ in records(data) if kind == BASE_CHUNK]
    if not chunks:
        raise Failure(f"the journal {name} holds no record of the list text read at the start")
    for a, b in reversed(chunks):
        data = data[:a] + data[b:]
    driver.write_bytes(path, data)
    return data


def restored_case(name, cut_base, written_anew):
    """Restore after the kill: the journal's records of the list text read
    at the start taken out (cut_base), the settings file given another list
    (written_anew)."""
    @case(name)
    def run(s):
        journal = ended_run(s, CHANGES["new"][0], ABC_DELTA, "the run killed", with_base=cut_base)
        if cut_base:
            without_base(s, journal)
        if written_anew:
            s.write_settings(settings(b"xray;yankee"))
        start(s, "the next start", [RESTORE], ABC_DELTA)
        close_saving(s, ABC_DELTA, "its close")
        expect_no_state(s, "after the close")


restored_case("settings written anew: Restore gives the killed run's list", cut_base=False, written_anew=True)
restored_case("settings unchanged, the journal without its list text: restored", cut_base=True, written_anew=False)


@case("settings written anew, the journal without its list text: kept or discarded only")
def settings_changed_without_base(s):
    journal = ended_run(s, CHANGES["new"][0], ABC_DELTA, "the run killed", with_base=True)
    cut = without_base(s, journal)
    s.write_settings(settings(b"xray;yankee"))
    # Enter answers Keep, the default of a box that cannot restore.
    start(s, "the start that keeps", [RESTORE], XY)
    close_saving(s, XY, "its close")
    expect_journals(s, [journal], "after keeping")
    if driver.read_bytes(os.path.join(state_folder(s), journal)) != cut:
        raise Failure("the kept journal was changed")
    start(s, "the start that discards", [DISCARD], XY)
    close_saving(s, XY, "its close")
    expect_no_state(s, "after the Discard and the close")


# --- damaged journals ------------------------------------------------------------
#
# Each case first makes a real journal of its settings file: a run adds
# delta, moves it up and then to the top, each change waited for on the
# disk, and is killed. The row then puts its damaged file in the
# journal's place (or beside it) and the program starts again.

REAL_STEPS = [
    (CHANGES["new"][0], b"alpha;beta;gamma;delta"),
    ([row(3), button("Up")], b"alpha;beta;delta;gamma"),
    ([keys("alt+Home")], b"delta;alpha;beta;gamma"),
]


def real_journal(s):
    """A real journal of three changes, each on the disk before the next is
    made; its path."""
    s.write_settings(ABC)
    start(s, "the run that makes the journal")
    for n, (steps, after) in enumerate(REAL_STEPS, 1):
        steps_of(s, steps)

        def holds_it():
            names = journals(s)
            data = driver.read_bytes(os.path.join(state_folder(s), names[0])) if names else b""
            return sum(kind in CHANGE_KINDS for _, _, kind, _ in records(data)) == n
        s.wait_for(f"the journal to hold the change to {after.decode()}", holds_it)
    expect_shown(s, items(REAL_STEPS[-1][1]), "before the kill")
    name = kill_when_kept(s)
    return os.path.join(state_folder(s), name)


def replaced(path, content):
    os.remove(path)
    driver.write_bytes(path, content)


def empty(s, path, real):
    replaced(path, b"")


def random_bytes(s, path, real):
    replaced(path, random.Random(7).randbytes(4096))


def header_cut(s, path, real):
    replaced(path, real[:records(real)[0][1] // 2])


def bit_flipped(s, path, real):
    """A bit of a change's payload flipped, where a record of a batch
    synced after the next one follows it: no crash leaves that."""
    found = records(real)
    damageable = [i for i in range(1, len(found)) if found[i][2] in CHANGE_KINDS
                  and any(later[3] > found[i - 1][3] + 1 for later in found[i + 1:])]
    if not damageable:
        raise Failure(f"the journal's records {found} hold no change followed by a later sync")
    start_, end, _, _ = found[damageable[len(damageable) // 2]]
    middle = (start_ + RECORD.size + end - SUM) // 2
    replaced(path, real[:middle] + bytes([real[middle] ^ 0x10]) + real[middle + 1:])


def torn_end(s, path, real):
    start_, end, _, _ = records(real)[-1]
    replaced(path, real[:(start_ + end) // 2])


def linked(s, path, real):
    """A symbolic link to a real journal of this settings file, moved out
    of the state folder."""
    target = os.path.join(s.files.runtime, "elsewhere.journal")
    os.rename(path, target)
    os.symlink(target, path)
    return [target]


def fifo(s, path, real):
    os.remove(path)
    os.mkfifo(path, 0o600)


def another_users(s, path, real):
    os.chown(path, F.NOBODY, F.NOBODY)


def sparse(path, pieces, size):
    """A file of size bytes that holds the pieces (offset, bytes) and holes
    between them."""
    with open(path, "wb") as f:
        for offset, piece in pieces:
            f.seek(offset)
            f.write(piece)
        f.truncate(size)


def huge_garbage(s, path, real):
    garbage = random.Random(11).randbytes(65536)
    os.remove(path)
    sparse(path, [(0, garbage), (32 * GiB, garbage), (64 * GiB - len(garbage), garbage)], 64 * GiB)


def huge_hole_after(s, path, real):
    garbage = random.Random(13).randbytes(65536)
    os.remove(path)
    sparse(path, [(0, real), (64 * GiB - len(garbage), garbage)], 64 * GiB)


def other_settings_files(s, path, real):
    """The journal of a copy of the program in another folder, which shares
    the state folder: left under its own name, and put in place of this
    settings file's under this one's key."""
    os.remove(path)
    elsewhere = os.path.join(s.files.runtime, "other")
    os.mkdir(elsewhere)
    program = s.program
    s.program = os.path.join(elsewhere, "itemlist")
    shutil.copy2(program, s.program)
    try:
        driver.write_bytes(s.program + ".ini", ABC)
        s.start()
        s.main_window()
        steps_of(s, CHANGES["new"][0])
        other = os.path.join(state_folder(s), kill_when_kept(s))
    finally:
        s.program = program
    shutil.copy2(other, path)
    return [other, path]


# name -> (how the file is made, what the start does with it): "aside",
# renamed aside with a line on standard error; "kept", offered to be kept
# or discarded; "left", left as it is; or the list a Restore gives.
DAMAGED = {
    "empty": (empty, "aside"),
    "random bytes": (random_bytes, "aside"),
    "a header cut short": (header_cut, "aside"),
    "a bit flipped in a change": (bit_flipped, "kept"),
    "its last record torn": (torn_end, items(REAL_STEPS[-2][1])),
    "a symbolic link": (linked, "aside"),
    "a FIFO": (fifo, "aside"),
    "another user's": (another_users, "aside"),
    "a huge sparse file of garbage": (huge_garbage, "aside"),
    "a real journal run on by a huge hole": (huge_hole_after, items(REAL_STEPS[-1][1])),
    "another settings file's": (other_settings_files, "left"),
}


def damaged_case(name, make, outcome):
    @case(f"damaged journal: {name}")
    def run(s):
        if name == "another user's" and os.geteuid() != 0:
            raise driver.Skipped("a file of another user's is made by root alone")
        path = real_journal(s)
        real = driver.read_bytes(path)
        folder, base = os.path.split(path)
        left = make(s, path, real) or []
        untouched = {p: os.lstat(p) for p in left}
        made = os.lstat(path) if os.path.lexists(path) else None
        start(s, "the start on the damaged journal")
        if isinstance(outcome, list):
            answer_offer(s, RESTORE, f"the start on {name}")
            expect_shown(s, outcome, "after its Restore")
            close_saving(s, outcome, "the close")
            expect_no_state(s, "after the close")
            return
        if outcome == "kept":
            answer_offer(s, RESTORE, "the damaged journal, Enter")  # Keep, the default
        expect_shown(s, ALPHA_BETA_GAMMA, "with the damaged journal")
        output = s.program_output().decode(errors="replace")
        said = [line for line in output.splitlines() if base in line]
        aside = sorted(n for n in os.listdir(folder) if n.startswith(base + ".damaged-"))
        if outcome == "aside":
            if len(aside) != 1 or os.path.lexists(path):
                raise Failure(f"the file was not set aside: the state folder holds {sorted(os.listdir(folder))}")
            if len(said) != 1 or aside[0] not in said[0]:
                raise Failure(f"standard error does not say once where it is kept: {output!r}")
            untouched[os.path.join(folder, aside[0])] = made
        elif aside or said:
            raise Failure(f"the journal was set aside ({aside}) or reported: {output!r}")
        elif outcome == "kept":
            untouched[path] = made
        # A run that changes the list and closes in order removes its own
        # journal alone.
        before = set(journals(s))
        steps_of(s, CHANGES["new"][0])
        s.wait_for("the run's own journal", lambda: set(journals(s)) - before)
        close_saving(s, ABC_DELTA, "the close after a change")
        for kept, was in untouched.items():
            now = os.lstat(kept) if os.path.lexists(kept) else None
            if now is None or (now.st_ino, now.st_size, now.st_mtime_ns) != (was.st_ino, was.st_size, was.st_mtime_ns):
                raise Failure(f"{kept} was {'removed' if now is None else 'changed'}")
        if outcome == "kept":
            start(s, "the next start", [DISCARD], ABC_DELTA)
            close_saving(s, ABC_DELTA, "its close")
            expect_journals(s, [], "after the Discard")


for name, (make, outcome) in DAMAGED.items():
    damaged_case(name, make, outcome)


@case("a state folder that others may enter: not used")
def state_folder_open_to_others(s):
    """A real journal of this settings file in a state folder of mode 0755:
    the folder is refused, said once as the start looks for ended runs and
    once at the first change; nothing in it is offered, read or made, and
    the close saves."""
    path = real_journal(s)
    folder = state_folder(s)
    os.chmod(folder, 0o755)
    was = os.lstat(path)
    start(s, "the start", shown=ALPHA_BETA_GAMMA)
    steps_of(s, CHANGES["new"][0])

    def refusals():
        return [line for line in s.program_output().decode(errors="replace").splitlines()
                if "other users may enter" in line and ("changes of an earlier run" in line
                                                         or "changes of this run" in line)]
    s.wait_for("the refusal of the state folder, at the start and at the change", lambda: len(refusals()) == 2)
    close_saving(s, ABC_DELTA, "the close")
    now = os.lstat(path)
    if state_names(s) != [os.path.basename(path)] or (now.st_ino, now.st_mtime_ns) != (was.st_ino, was.st_mtime_ns):
        raise Failure(f"the refused folder was changed: it holds {state_names(s)}")
    if stat.S_IMODE(os.stat(folder).st_mode) != 0o755 or len(refusals()) != 2:
        raise Failure(f"the folder's mode is {stat.S_IMODE(os.stat(folder).st_mode):04o}; the program said "
                      f"{refusals()}")


# --- runs that end in order ------------------------------------------------------

@case("a run with no change makes no state folder")
def no_change(s):
    s.write_settings(ABC)
    start(s, "the run", shown=ALPHA_BETA_GAMMA)
    close_saving(s, ALPHA_BETA_GAMMA, "its close")
    if os.path.lexists(s.env["XDG_STATE_HOME"]):
        raise Failure(f"the run made {s.env['XDG_STATE_HOME']}")


def with_a_kept_change(s):
    """A run from alpha, beta, gamma adds delta: before the change there is
    no state folder; after it, one journal of mode 0600, locked, in a
    folder of mode 0700."""
    s.write_settings(ABC)
    start(s, "the run", shown=ALPHA_BETA_GAMMA)
    folder = state_folder(s)
    if os.path.lexists(folder):
        raise Failure(f"{folder} was made before any change")
    steps_of(s, CHANGES["new"][0])
    name = s.wait_for("the run's journal", lambda: journals(s))[0]
    if state_names(s) != [name]:
        raise Failure(f"the state folder holds {state_names(s)}, not the journal alone")
    modes = stat.S_IMODE(os.stat(folder).st_mode), stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode)
    if modes != (0o700, 0o600):
        raise Failure(f"the state folder and its journal have the modes {modes[0]:04o} and {modes[1]:04o}, "
                      "not 0700 and 0600")
    with open(os.path.join(folder, name), "rb") as journal:
        try:
            fcntl.flock(journal, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return
    raise Failure("the running run's journal is not locked")


@case("a run with changes, closed: no file left in the state folder")
def closed_in_order(s):
    with_a_kept_change(s)
    close_saving(s, ABC_DELTA, "its close")
    expect_no_state(s, "after the close")


@case("a run with changes, ended by SIGTERM: no file left in the state folder")
def ended_by_sigterm(s):
    with_a_kept_change(s)
    s.process.send_signal(signal.SIGTERM)
    s.expect_saved(settings(b"alpha;beta;gamma;delta"))
    expect_no_state(s, "after the SIGTERM")


@case("a run whose save failed, Discard in its box: no file left in the state folder")
def save_failed_discarded(s):
    # No file may grow past the settings file's size at the start
    # (RLIMIT_FSIZE, as on a full disk): the journal's first records fit,
    # the save of the longer list does not.
    long_list = b";".join(b"item%04d" % i for i in range(500))
    s.write_settings(settings(long_list))
    s.start(file_size_limit=len(settings(long_list)), ignored=[signal.SIGXFSZ])
    s.main_window()
    steps_of(s, CHANGES["new"][0])
    s.wait_for("the run's journal", lambda: journals(s))
    # The list text read at the start does not fit behind the change: the
    # journal's thread waits for the next change to try again, and takes
    # no processor time meanwhile.
    s.wait_for("the report that the changes cannot be kept", lambda: b"cannot be kept" in s.program_output())
    used = busy_seconds(s, 1.0)
    if used > 0.25:
        raise Failure(f"the idle program used {used:.2f} s of processor time in 1 s once its journal could not "
                      "take the list text read at its start")
    s.close()
    box = s.dialog(what="the box of the failed save")
    s.key("Escape")  # Discard
    s.dialog_gone(box)
    s.wait_exit()
    s.expect_settings(settings(long_list))
    expect_no_state(s, "after the Discard")


def busy_seconds(s, seconds):
    """The processor time the program uses in the next seconds."""
    def used():
        with open(f"/proc/{s.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    before = used()
    time.sleep(seconds)
    return used() - before


# --- the run ---------------------------------------------------------------------

def run_case(args, name):
    """Runs one case in a session of its own; returns (name, error or None,
    seconds, the program's last output)."""
    started = time.monotonic()
    s = JournalSession(args.program, args.tools)
    error = None
    try:
        CASES[name](s)
    except driver.Skipped as reason:
        error = "skipped: %s" % reason
    except Failure as failure:
        error = str(failure)
    except Exception:
        error = traceback.format_exc()
    finally:
        output = s.program_output().decode(errors="replace").strip()
        s.stop()
        s.remove_folder()
    return name, error, time.monotonic() - started, output


def main():
    args = F.parse_args([("--case", {"help": "run only the cases whose names hold this"})])
    args.program, args.tools = os.path.abspath(args.program), os.path.abspath(args.tools)
    for tool in JournalSession.TOOLS:
        if shutil.which(tool) is None:
            F.skip(f"{tool} is needed: scripts/install-deps.sh test")
    names = [n for n in CASES if args.case is None or args.case in n]
    workers = max(2, min(8, len(os.sched_getaffinity(0)) // 2))
    started = time.monotonic()
    failures = F.Failures()
    passed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(workers) as executor:
        for name, error, seconds, output in executor.map(lambda n: run_case(args, n), names):
            if error is None:
                passed += 1
                F.log("%-86s ok (%.1f s)" % (name, seconds))
            elif error.startswith("skipped: "):
                skipped += 1
                F.log("%-86s %s" % (name, error))
            else:
                failures.check(False, "%s: %s%s" % (name, error, "\n  the program said: " + output if output else ""))
    F.log("%d cases, %d passed, %d skipped, in %.0f s on %d Xvfb side by side"
          % (len(names), passed, skipped, time.monotonic() - started, workers))
    failures.finish("journal")


if __name__ == "__main__":
    main()
