"""The editing cases: a typical run, and tables of New, Edit, Delete, Up
and Down, each row a case of its own judged by the settings file it leaves."""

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
def new(typed, keys=("Return",)):
    return lambda s: (s.click("New"), s.answer("New", typed, keys))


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
    """The Overview's run. after_update: what a caller checks besides, once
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


# Delete asks first; Y and Return (the default) answer Yes, N and Escape
# answer No. After a deletion the selection stays at the place of the
# deleted item, or moves to the new last one: a second Delete shows it.
edit_case("delete_yes_by_key", ABC, [row(1), delete("y")], settings(b"alpha;gamma"))
edit_case("delete_yes_by_return", ABC, [row(0), delete("Return")], settings(b"beta;gamma"))
edit_case("delete_no_by_key", ABC, [row(1), delete("n")], ABC)
edit_case("delete_no_by_escape", ABC, [row(2), delete("Escape")], ABC)
edit_case("delete_no_then_yes", ABC, [row(0), delete("n"), delete("y")], settings(b"beta;gamma"))
edit_case("delete_first_then_next", ABC, [row(0), delete("y"), delete("y")], settings(b"gamma"))
edit_case("delete_last_then_new_last", ABC, [row(2), delete("y"), delete("y")], settings(b"alpha"))
edit_case("delete_all", settings(b"alpha"), [delete("y"), button("Delete")], settings(b""))

# Up and Down at both ends move nothing and keep the item selected; a move
# keeps the moved item selected, so the next press moves it again.
edit_case("up_at_top", ABC, [row(0), button("Up"), button("Down")], settings(b"beta;alpha;gamma"))
edit_case("up_to_top", ABC, [row(2), button("Up"), button("Up"), button("Up")],
          settings(b"gamma;alpha;beta"))
edit_case("down_at_bottom", ABC, [row(2), button("Down"), button("Up")],
          settings(b"alpha;gamma;beta"))
edit_case("down_to_bottom", ABC, [row(0), button("Down"), button("Down"), button("Down")],
          settings(b"beta;gamma;alpha"))

# New refuses, without a word, an empty value, a value with the separator
# and a value already in the list; the value as typed is tested, so the same
# text between blanks is taken, trimmed. Each refusal row ends with a value
# that is taken, which shows that the dialog did get the keys. The rest of
# the file stays as it was; only the value is written anew.
OTHER = b"[Other]\nkey=kept\n"
edit_case("new_refuses_empty", OTHER + settings(b"alpha;beta"),
          [new(""), new("delta")], OTHER + settings(b"alpha;beta;delta"))
edit_case("new_refuses_separator", settings(b"alpha;beta") + b"Other=kept\n",
          [new("x;y"), new(";"), new(" ; "), new("delta;"), new("delta")],
          settings(b"alpha;beta;delta") + b"Other=kept\n")
edit_case("new_refuses_existing", settings(b"alpha ; beta") + OTHER,
          [new("alpha"), new("beta"), new("delta")], settings(b"alpha;beta;delta") + OTHER)
edit_case("new_takes_existing_between_blanks", settings(b"alpha;beta"),
          [new(" alpha")], settings(b"alpha;beta;alpha"))
edit_case("new_cancelled", settings(b"alpha;beta"), [new("delta", keys=("Escape",))],
          settings(b"alpha;beta"))

# Edit replaces the selected item in its place, trimmed; it refuses what New
# refuses, and a text already in the list.
edit_case("edit_replaces", ABC, [row(1), edit("beta", " delta ")], settings(b"alpha;delta;gamma"))
edit_case("edit_twice", ABC, [row(0), edit("alpha", "one"), edit("one", "two")],
          settings(b"two;beta;gamma"))
edit_case("edit_refuses", ABC,
          [row(1), edit("beta", ""), edit("beta", "gamma"), edit("beta", "x;y"),
           edit("beta", "delta")],
          settings(b"alpha;delta;gamma"))
edit_case("edit_cancelled", ABC, [row(2), edit("gamma", "delta", keys=("Escape",))], ABC)

# With no item, Edit, Up, Down and Delete do nothing and show no dialog;
# New is then the next dialog to show.
edit_case("commands_on_empty_list", settings(b""),
          [button("Edit"), button("Up"), button("Down"), button("Delete"), new("alpha")],
          settings(b"alpha"))


@case("no_settings_file")
def no_settings_file(s, **_):
    s.start()
    s.main_window()
    s.close()
    s.expect_saved(settings(b""))


@case("no_settings_file_new")
def no_settings_file_new(s, **_):
    s.start()
    s.main_window()
    s.click("New")
    s.answer("New", "alpha")
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b"alpha"))
