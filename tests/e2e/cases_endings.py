"""How a run ends keeps the list: the executable replaced while the program
runs, values longer than a line edit holds by default, a save whose
folder cannot be synced afterwards, and text left on the clipboard."""

import os
import subprocess

from cases_editing import edit_case
from cases_errors import error_box
from session import TIMEOUT, Failure, case, harness, settings


def long_text(characters):
    """A text of that many characters, with a letter beyond ASCII in every
    hundred, so that a cut shows in characters and in bytes alike."""
    return "".join("é" if i % 100 == 99 else chr(ord("a") + i % 26) for i in range(characters))


@case("executable_replaced_while_running")
def executable_replaced_while_running(s, **_):
    # install unlinks the running file and puts a new one in its place: the
    # list still goes beside the path the program was started from.
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    s.click("New")
    s.answer("New", "gamma")
    done = subprocess.run(["install", "-m", "755", s.program_source, s.program], capture_output=True)
    if done.returncode != 0:
        raise Failure(f"install failed: {done.stderr.decode(errors='replace')}")
    s.close()
    s.expect_saved(settings(b"alpha;beta;gamma"))


def paste_into(title, text):
    def step(s):
        s.click(title)
        window = s.dialog(title)
        s.paste(text)
        s.key("Return")
        s.dialog_gone(window)
    return step


# A value longer than a line edit holds by default, pasted from another
# client through the X clipboard; the other lengths and the Edit dialog are
# the widget tests' table.
LONG_100K = long_text(100000)
edit_case("paste_100000_characters_into_new", settings(b"alpha"), [paste_into("New", LONG_100K)],
          settings(b"alpha;" + LONG_100K.encode()))


@case("folder_sync_fails_after_the_save")
def folder_sync_fails_after_the_save(s, **_):
    # The file has been replaced when its folder's sync fails: the report
    # says the list was saved, not that the save failed.
    s.write_settings(settings(b"alpha;beta"))
    s.start(broken_calls=["folder-sync"])
    s.main_window()
    s.click("New")
    s.answer("New", "gamma")
    s.close()
    error_box(s)
    s.expect_saved(settings(b"alpha;beta;gamma"))
    said = s.complete_output()
    if f'itemlist: The settings file "{s.ini}" was saved, but its folder could not be synced'.encode() not in said \
            or b"Cannot save" in said:
        raise Failure(f"the program's error output does not report a saved list whose folder sync failed: {said!r}")


def handed_to_the_clipboard_manager(s, copy, copied):
    """Runs copy, which puts copied on the clipboard, closes the window, and
    expects the desktop's clipboard manager to have been handed copied and
    the list saved unchanged."""
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    manager = subprocess.Popen([os.path.join(s.tools, "xclipmanager")], env=s.env, stdout=subprocess.PIPE,
                               preexec_fn=harness.die_with_parent)
    try:
        if manager.stdout.readline() != b"ready\n":
            raise Failure("xclipmanager did not take the clipboard manager's selection")
        copy()
        s.close()
        s.wait_exit()
        try:
            said, _ = manager.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the program ended without handing the clipboard to the clipboard manager") from None
        if said != b"saved " + copied.encode() + b"\n":
            raise Failure(f"the clipboard manager reported {said!r}, not the copied text")
    finally:
        if manager.poll() is None:
            manager.kill()
            manager.wait()
        manager.stdout.close()
    s.expect_settings(settings(b"alpha;beta"))


@case("copied_text_handed_to_the_clipboard_manager")
def copied_text_handed_to_the_clipboard_manager(s, **_):
    # The program ends without Qt's teardown but where it holds the
    # clipboard: then the teardown hands the text to the desktop's
    # clipboard manager, so that it can still be pasted.
    def copy():
        s.combo_text("alpha", "the combo box's text at start")
        s.type("gamma")
        s.clipboard_after(("ctrl+a", "ctrl+c"), "gamma", "the text copied from the combo box")

    handed_to_the_clipboard_manager(s, copy, "gamma")


@case("copied_list_handed_to_the_clipboard_manager")
def copied_list_handed_to_the_clipboard_manager(s, **_):
    # Copy All Items too: the whole list can still be pasted once the
    # program has ended.
    def copy():
        s.click_row(0)
        s.clipboard_after(("ctrl+shift+c",), "alpha\nbeta", "the whole list, copied")

    handed_to_the_clipboard_manager(s, copy, "alpha\nbeta")
