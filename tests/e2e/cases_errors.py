"""Settings files that cannot be read or saved: the error box, and the
files left as they were."""

import os
import signal

from driver import Folder
from session import MAIN_CAPTION, Failure, case, settings

def snapshot(path):
    """What a folder holds: names, kinds and bytes (the driver's own files
    left out)."""
    found = {}
    for name in sorted(set(os.listdir(path)) - Folder.OWN):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            found[name] = snapshot(full)
        else:
            with open(full, "rb") as f:
                found[name] = f.read()
    return found


def put_directory_at(path, content):
    """Makes path a directory that holds the file `inside` with content."""
    os.mkdir(path)
    with open(os.path.join(path, "inside"), "wb") as f:
        f.write(content)


def error_box(s):
    """Waits for the error box, the program's only window, and answers it
    with Escape, which is its OK."""
    window = s.dialog(what="the error box")
    titles = s.windows()
    if titles.get(window) == MAIN_CAPTION or MAIN_CAPTION in titles.values():
        raise Failure(f"the main window is showing beside the error box: {sorted(titles.values())}")
    # Its message cannot be read through X; the picture is kept with a
    # failed case's folder.
    s.tool("xgrab", window, os.path.join(s.folder, "error_box.png"))
    s.key("Escape")
    s.dialog_gone(window)


@case("unreadable_settings")
def unreadable_settings(s, **_):
    # A directory where the settings file belongs cannot be read, by root
    # either: the program reports it and ends, and opens no window.
    put_directory_at(s.ini, settings(b"alpha;beta"))
    before = snapshot(s.folder)
    s.start()
    error_box(s)
    s.wait_exit()
    if snapshot(s.folder) != before:
        raise Failure("the program changed its folder after failing to read its settings")


def save_fails(s, start_kwargs, break_settings, expect_after, retries=0):
    """A save at the close that fails: the box says why, Retry (pressed
    retries times) fails again, and Escape gives the save up."""
    s.write_settings(settings(b"alpha;beta"))
    s.start(**start_kwargs)
    s.main_window()  # shown only once the settings have been read
    break_settings(s)
    s.click("New")
    s.answer("New", "a value long enough to make the file grow")
    s.close()
    try:
        for _ in range(retries):
            box = s.dialog(what="the box that offers Retry")
            s.key("Return")
            s.dialog_gone(box)
        error_box(s)
    except Failure:
        if s.process.poll() is None:
            raise
        kept = s.read_settings() if os.path.isfile(s.ini) else "a directory"
        raise Failure(f"the program exited with status {s.process.returncode} and showed no "
                      f"error box: the failed save went unreported, and {s.ini} now holds "
                      f"{kept!r}") from None
    s.wait_exit()
    expect_after(s)
    s.expect_folder(["itemlist", "itemlist.ini"])
    said = s.complete_output()
    named = f'Cannot save the settings file "{s.ini}"'.encode()
    if said.count(named) != retries + 1:
        raise Failure(f"the program's error output does not name the settings file once for each of "
                      f"{retries + 1} failed saves: {said!r}")


def file_too_large_case(name, ignored, retries):
    """The file may not grow (RLIMIT_FSIZE, as on a full disk): the save
    fails as any failed save does, each time it is tried, and the old file
    stays as it was, whether a write past the limit meets SIGXFSZ at its
    default or ignored."""
    @case(name)
    def run(s, **_):
        old = settings(b"alpha;beta")
        save_fails(s, {"file_size_limit": len(old) + 8, "ignored": ignored}, lambda s: None,
                   lambda s: s.expect_settings(old), retries)


file_too_large_case("save_fails_file_too_large", [signal.SIGXFSZ], 0)
file_too_large_case("save_fails_file_too_large_at_sigxfsz_default", [], 1)


@case("save_fails_directory_in_place")
def save_fails_directory_in_place(s, **_):
    # While the program runs, its settings file is moved into a directory
    # that takes its place: the save at shutdown fails and leaves the
    # directory and the file in it as they were.
    old = settings(b"alpha;beta")

    def swap(s):
        aside = os.path.join(s.folder, "aside")
        os.mkdir(aside)
        os.rename(s.ini, os.path.join(aside, "itemlist.ini"))
        os.rename(aside, s.ini)

    def check(s):
        if not os.path.isdir(s.ini) or snapshot(s.ini) != {"itemlist.ini": old}:
            raise Failure(f"the directory at {s.ini} was changed: {snapshot(s.ini)!r}")

    save_fails(s, {}, swap, check)
