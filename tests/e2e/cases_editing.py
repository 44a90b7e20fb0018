"""The editing cases: a typical run, each command through its button and
dialog, and a start without a settings file, each judged by the settings
file it leaves."""

from session import CASES, case, settings


def edit_case(name, start, steps, expected):
    """A run that starts from the settings file `start`, performs the steps
    and closes the window: the settings file must then be `expected`."""
    def run(s, **_):
        s.write_settings(start)
        s.start()
        s.main_window()
        for step in steps:
            step(s)
        s.close()
        s.expect_saved(expected)
    CASES[name] = run


# Steps of the tables.
def edit(was, typed, keys=("Return",)):
    return lambda s: (s.click("Edit"), s.answer("Edit", typed, keys, starts_with=was))


def delete(key):
    return lambda s: (s.click("Delete"), s.answer(None, None, (key,)))


def row(index):
    return lambda s: s.click_row(index)


def button(name):
    return lambda s: s.click(name)


ABC = settings(b"alpha;beta;gamma")


@case("typical_run")
def typical_run(s, after_update=lambda s: None, **_):
    """A typical run: the list read, one item added, Update. after_update: what a caller checks besides, once
    Update has been pressed."""
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    # The combo box's list is a copy made at start: alpha shown, beta last.
    s.combo_text("alpha", "the combo box's text at start")
    s.clipboard_after(("Down", "Down", "ctrl+a", "ctrl+c"), "beta",
                      "the combo box's last item before Update")
    s.click("New")
    s.answer("New", " gamma ")
    s.click("Update")
    after_update(s)
    # Update selects the first item again, and the copy now ends with gamma.
    s.combo_text("alpha", "the combo box's text after Update")
    s.clipboard_after(("Down", "Down", "ctrl+a", "ctrl+c"), "gamma",
                      "the combo box's last item after Update")
    s.close()
    s.expect_saved(settings(b"alpha;beta;gamma"))


# Each command once through its real button and dialog, judged by the file
# the run leaves; the tables of their cases are the widget tests'
# (tests/app), which run in milliseconds. Delete asks first: Y answers Yes
# and Escape No. Up at the top moves nothing and keeps the item selected,
# so the Down after it moves it. Edit starts with the item's text.
edit_case("delete_yes_by_key", ABC, [row(1), delete("y")], settings(b"alpha;gamma"))
edit_case("delete_no_by_escape", ABC, [row(2), delete("Escape")], ABC)
edit_case("up_at_top", ABC, [row(0), button("Up"), button("Down")], settings(b"beta;alpha;gamma"))
edit_case("edit_replaces", ABC, [row(1), edit("beta", " delta ")], settings(b"alpha;delta;gamma"))


@case("no_settings_file")
def no_settings_file(s, **_):
    s.start()
    s.main_window()
    s.close()
    s.expect_saved(settings(b""))


@case("no_settings_file_new")
def no_settings_file_new(s, umask=None, **_):
    s.start(umask=umask)
    s.main_window()
    s.click("New")
    s.answer("New", "alpha")
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b"alpha"))
