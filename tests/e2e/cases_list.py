"""The list as a person edits it in the real window: its menu opened with a
right-click and each entry run, the keys of the list, an item dragged with
the mouse (and a drag given up with Escape or let go outside the list,
scrolled near the list's edge, out to another program and in from one),
and each command taken back and done again, each judged by the settings
file the run leaves. The tables of these commands' cases are the widget
tests' (tests/app)."""

import os
import select
import subprocess
import time

import driver
import harness
from cases_editing import ABC, button, delete, edit, edit_case, row
from session import CONTROLS, Failure, case, settings


def list_case(name, steps, expected):
    """A run from the list alpha, beta, gamma (see edit_case)."""
    edit_case(name, ABC, steps, expected)


# Steps of the tables, besides those of the editing cases.
def keys(*names):
    return lambda s: s.key_in_main(*names)


def selected_after(names, text):
    """Presses keys in the main window, then Ctrl+C: the clipboard must then
    hold text, the selected item's."""
    def step(s):
        s.focus_main()
        s.clipboard_after((*names, "ctrl+c"), text, f"the item selected after {'+'.join(names)}")
    return step


def answer(title, typed=None, keys=("Return",), starts_with=None):
    return lambda s: s.answer(title, typed, keys, starts_with)


def entry(clicked_row, entries_down):
    """Right-clicks the row (None: below the items) and runs the entry that
    Down reaches after entries_down presses in the menu."""
    return lambda s: s.choose(entries_down, s.right_click_row(clicked_row))


def drag(from_row, to, before_release=()):
    return lambda s: s.drag(from_row, to, before_release)


# --- the menu ----------------------------------------------------------------
#
# A right-click on an item selects it and opens the menu; Down goes through
# the entries that apply, from the first. On a middle item those are New,
# Edit, Delete, Copy All Items, Find, Find Next, Find Previous (Paste Items
# only while the clipboard holds text, which it does not here), Move Up,
# Move Down, Move to Top and Move to Bottom; on the last item Move Down and
# Move to Bottom do not apply, on the first Move Up and Move to Top, below
# the items those on an item.
list_case("menu_new", [entry(1, 1), answer("New", "delta")], settings(b"alpha;beta;gamma;delta"))
list_case("menu_edit", [entry(1, 2), answer("Edit", "delta", starts_with="beta")], settings(b"alpha;delta;gamma"))
list_case("menu_delete", [entry(1, 3), answer(None, keys=("y",))], settings(b"alpha;gamma"))
list_case("menu_move_up", [entry(1, 8)], settings(b"beta;alpha;gamma"))
list_case("menu_move_down", [entry(1, 9)], settings(b"alpha;gamma;beta"))
list_case("menu_move_to_top", [entry(2, 9)], settings(b"gamma;alpha;beta"))
list_case("menu_move_to_bottom", [entry(0, 9)], settings(b"beta;gamma;alpha"))
list_case("menu_below_the_items_new", [entry(None, 1), answer("New", "delta")], settings(b"alpha;beta;gamma;delta"))


@case("menu_undo_by_mouse_and_redo")
def menu_undo_by_mouse_and_redo(s, **_):
    """Undo, the menu's first entry, clicked with the mouse after a Delete;
    then Redo, the first entry that applies after it."""
    s.write_settings(ABC)
    s.start()
    s.main_window()
    s.click_row(1)
    s.click("Delete")
    s.answer(None, None, ("y",))
    menu = s.right_click_row(0)
    left, top, _, _ = s.geometry(menu)
    s.xdotool("mousemove", str(left + 30), str(top + 8), "click", "1")
    s.dialog_gone(menu)
    s.choose(1, s.right_click_row(None))
    s.close()
    s.expect_saved(settings(b"alpha;gamma"))


# --- the keys ----------------------------------------------------------------

list_case("keys_alt_moves", [row(0), keys("alt+End"), keys("alt+Up"), row(2), keys("alt+Home"), keys("alt+Down")],
          settings(b"beta;gamma;alpha"))


@case("keys_menu_and_shift_f10")
def keys_menu_and_shift_f10(s, **_):
    """The Menu key opens the menu of the selected item, and so does
    Shift+F10; its Delete then deletes that item."""
    s.write_settings(ABC)
    s.start()
    s.main_window()
    s.click_row(1)
    s.key("Menu")
    menu = s.menu()
    s.key("Escape")
    s.dialog_gone(menu)
    s.key("shift+F10")
    s.choose(3, s.menu())
    s.answer(None, None, ("y",))
    s.close()
    s.expect_saved(settings(b"alpha;gamma"))


@case("keys_letter_and_copy")
def keys_letter_and_copy(s, **_):
    """A letter selects the next item that starts with it, whose text
    Ctrl+C copies; Delete then deletes that item."""
    s.write_settings(ABC)
    s.start()
    s.main_window()
    s.click_row(0)
    s.clipboard_after(("g", "ctrl+c"), "gamma", "the item that g selected, copied")
    s.key("Delete")
    s.answer(None, None, ("y",))
    s.close()
    s.expect_saved(settings(b"alpha;beta"))


# --- a drag with the mouse -----------------------------------------------------

LIST_LEFT, LIST_TOP, LIST_WIDTH, LIST_HEIGHT = CONTROLS["ListBox1"]

list_case("drag_moves_an_item", [drag(0, driver.gap_point(3))], settings(b"beta;gamma;alpha"))
list_case("drag_given_up_with_escape", [drag(0, driver.gap_point(3), ("Escape",))], ABC)
list_case("drag_let_go_on_a_button", [drag(0, driver.middle("Up"))], ABC)
list_case("drag_let_go_outside_the_window",
          [drag(0, (LIST_LEFT + LIST_WIDTH // 2, driver.CLIENT_SIZE[1] + 60))], ABC)

MANY = [b"i%d" % i for i in range(60)]


@case("drag_scrolls_near_the_bottom_edge")
def drag_scrolls_near_the_bottom_edge(s, **_):
    """Held near the list's bottom edge, the drag scrolls the list on; let
    go there, the item lands below the rows it started among."""
    s.write_settings(settings(b";".join(MANY)))
    s.start()
    s.main_window()
    x, _ = driver.row_middle(0)
    shown = (LIST_HEIGHT - 2 * driver.LIST_FRAME) // driver.ROW_HEIGHT
    s.drag(0, (x, LIST_TOP + LIST_HEIGHT - 6), steps=20)
    s.close()
    s.wait_exit()
    items = s.read_settings().split(b"=", 1)[1].strip().split(b";")
    if sorted(items) != sorted(MANY) or [i for i in items if i != b"i0"] != MANY[1:]:
        raise Failure(f"the drag changed more than the place of i0: {items}")
    if items.index(b"i0") <= shown:
        raise Failure(f"i0 landed at {items.index(b'i0')}, among the {shown} rows shown at first: the list did not "
                      "scroll")


class OtherProgram:
    """The window of another program (the xdnd tool) at a place of the
    screen: it prints what is dropped on it, and a drag out of it offers
    a text."""

    PLACE = (20, 20, 200, 150)

    def __init__(self, s, text):
        left, top, width, height = self.PLACE
        self.process = subprocess.Popen([os.path.join(s.tools, "xdnd"), str(left), str(top), str(width),
                                         str(height), text], env=s.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, preexec_fn=harness.die_with_parent)
        self.heard = b""
        self.expect_line("ready", "xdnd did not show its window")
        s.wait_for("the other program's window", lambda: s.xdotool("search", "--onlyvisible", "--name", "^xdnd$",
                                                                     check=False).strip())

    def middle(self, s):
        """Its middle, in the main window's client area."""
        left, top, width, height = self.PLACE
        main_left, main_top, _, _ = s.geometry(s.main_id)
        return left + width // 2 - main_left, top + height // 2 - main_top

    def expect_line(self, line, what):
        """Waits for the other program to print line: a drop is a talk
        between the two programs that goes on after the button is let go."""
        fd = self.process.stdout.fileno()
        deadline = time.monotonic() + driver.TIMEOUT
        while line.encode() + b"\n" not in self.heard.splitlines(keepends=True):
            left = deadline - time.monotonic()
            chunk = os.read(fd, 4096) if left > 0 and select.select([fd], [], [], left)[0] else b""
            if not chunk:
                raise Failure(f"{what}: the other program said {self.heard.decode(errors='replace')!r}, "
                              f"not {line!r}")
            self.heard += chunk

    def end(self):
        self.process.kill()
        self.process.communicate(timeout=driver.TIMEOUT)


@case("drag_out_to_another_program")
def drag_out_to_another_program(s, **_):
    """Another program that takes text is given the dragged item's text;
    the list keeps the item."""
    s.write_settings(ABC)
    s.start()
    s.main_window()
    other = OtherProgram(s, "unused")
    s.drag(1, other.middle(s))
    other.expect_line("dropped beta", "the other program was not given beta")
    other.end()
    s.close()
    s.expect_saved(ABC)


@case("drop_of_a_file_is_not_taken")
def drop_of_a_file_is_not_taken(s, **_):
    """A file dragged from another program, its path offered as text too,
    changes nothing."""
    s.write_settings(ABC)
    s.start()
    s.main_window()
    other = OtherProgram(s, "file:///home/user/zeta.txt")
    s.drag_from(other.middle(s), driver.gap_point(1))
    other.expect_line("dragged ignored", "the other program's file was not refused")
    other.end()
    s.close()
    s.expect_saved(ABC)


# --- the clipboard and Find -----------------------------------------------------


@case("paste_lines_from_another_programs_clipboard")
def paste_lines_from_another_programs_clipboard(s, **_):
    """Ctrl+V adds the lines that another program holds on the clipboard
    as items; the one already in the list is refused in a box, Return
    closes it, and the last added item is selected. Undo takes the whole
    paste back, Redo does it again."""
    s.write_settings(ABC)
    s.start()
    s.main_window()
    s.click_row(0)
    with s.clipboard_held("delta\r\nbeta\r\nepsilon\r\n"):
        s.key("ctrl+v")
        s.answer(None)
        s.focus_main()
        s.clipboard_after(("ctrl+c",), "epsilon", "the last added item, selected")
    s.clipboard_after(("ctrl+z", "ctrl+c"), "gamma", "the last item once the paste was taken back")
    s.clipboard_after(("ctrl+y", "ctrl+c"), "epsilon", "the last added item once the paste was done again")
    s.close()
    s.expect_saved(settings(b"alpha;beta;gamma;delta;epsilon"))


@case("copy_all_read_back_by_another_program")
def copy_all_read_back_by_another_program(s, **_):
    """Ctrl+Shift+C puts every item on the clipboard, a line each, as
    another program reads it; a Windows-1252 item as it is shown."""
    s.write_settings(settings(b"alpha;caf\xe9;gamma"))
    s.start()
    s.main_window()
    s.click_row(1)
    s.clipboard_after(("ctrl+shift+c",), "alpha\ncaf\u00e9\ngamma", "the whole list, copied")
    s.close()
    s.expect_saved(settings(b"alpha;caf\xe9;gamma"))


@case("find_f3_and_shift_f3_round_the_list")
def find_f3_and_shift_f3_round_the_list(s, **_):
    """Ctrl+F asks for a text and selects the next item that holds it;
    F3 goes on and round the end of the list, Shift+F3 back round its
    start. Delete then deletes the item found."""
    s.write_settings(ABC)
    s.start()
    s.main_window()
    s.click_row(0)
    s.key("ctrl+f")
    s.answer("Find", "A")
    s.focus_main()
    s.clipboard_after(("ctrl+c",), "beta", "the first item after alpha with an a")
    s.clipboard_after(("F3", "ctrl+c"), "gamma", "the next item with an a")
    s.clipboard_after(("F3", "ctrl+c"), "alpha", "the item with an a round the end of the list")
    s.clipboard_after(("shift+F3", "ctrl+c"), "gamma", "the item with an a back round the start")
    s.key("Delete")
    s.answer(None, None, ("y",))
    s.close()
    s.expect_saved(settings(b"alpha;beta"))


# --- undo and redo of each command ------------------------------------------------
#
# Each command, then Ctrl+Z: the changed item is selected (copied with
# Ctrl+C), and the file holds the list as it was. Then Redo, by
# Ctrl+Shift+Z or Ctrl+Y in turn: the changed item is selected and the file
# holds the changed list. An added item that Undo takes away leaves the new
# last item selected.
COMMANDS = {
    "new": ([button("New"), answer("New", "delta")], b"alpha;beta;gamma;delta", "gamma", "delta"),
    "edit": ([row(1), edit("beta", "delta")], b"alpha;delta;gamma", "beta", "delta"),
    "delete": ([row(1), delete("y")], b"alpha;gamma", "beta", "gamma"),
    "up": ([row(2), button("Up")], b"alpha;gamma;beta", "gamma", "gamma"),
    "down": ([row(0), button("Down")], b"beta;alpha;gamma", "alpha", "alpha"),
    "move_to_top": ([row(2), keys("alt+Home")], b"gamma;alpha;beta", "gamma", "gamma"),
    "move_to_bottom": ([row(0), keys("alt+End")], b"beta;gamma;alpha", "alpha", "alpha"),
    "drag": ([drag(0, driver.gap_point(3))], b"beta;gamma;alpha", "alpha", "alpha"),
}
for i, (command, (steps, after, undone, redone)) in enumerate(COMMANDS.items()):
    undo = selected_after(("ctrl+z",), undone)
    list_case(f"undo_{command}", steps + [undo], ABC)
    redo = "ctrl+shift+z" if i % 2 == 0 else "ctrl+y"
    list_case(f"redo_{command}", steps + [undo, selected_after((redo,), redone)], settings(after))
