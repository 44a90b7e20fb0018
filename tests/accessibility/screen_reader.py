#!/usr/bin/python3
"""The window as a screen reader hears it: the built program under Xvfb, on a
private D-Bus session bus, read by a real AT-SPI client (pyatspi) through
at-spi2-core's accessibility bus, which that session bus starts on demand.

The program is used as a person would use it (clicks and keys through the
end-to-end driver's Session); what the client reads of the window, its
dialogs and the events they send is checked at each step.

    screen_reader.py --program build/itemlist --tools build/tests/e2e

Debian's python3-pyatspi is for Debian's own interpreter, /usr/bin/python3.
The bus, its launcher, the accessibility bus and the registry daemon all go
with the test, however it ends (harness.DBusSession)."""

import argparse
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import driver  # noqa: E402
import harness  # noqa: E402
from portal import StandInPortal  # noqa: E402
from session import Failure, Session, settings  # noqa: E402

ITEMS = [b"alpha", b"beta", b"gamma"]
BUTTONS = ["Up", "Down", "New", "Edit", "Delete", "Update"]


class ScreenReaderSession(Session):
    """A Session whose program talks to a screen reader: its own session
    bus, with Qt's accessibility on, on a desktop set to dark through its
    settings portal: the palette must leave what the reader hears alone."""

    bus = None
    portal = None

    def start_server(self):
        super().start_server()
        runtime = self.env["XDG_RUNTIME_DIR"]
        # The bus starts at-spi2-core's launcher with its own environment,
        # and the client below reads the same: this display and folder.
        os.environ.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime)
        try:
            self.bus = harness.DBusSession(self.folder, os.path.join(self.folder, "dbus.log"))
        except RuntimeError as error:
            raise Failure(str(error)) from None
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        try:
            self.portal = StandInPortal(self.bus.address, color_scheme=1)
        except RuntimeError as error:
            raise Failure(str(error)) from None
        self.env.pop("NO_AT_BRIDGE", None)
        self.env.update(DBUS_SESSION_BUS_ADDRESS=self.bus.address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # A sanitizer build then records each allocation's whole stack: the
        # suppression of the bridge's lost key copies (tests/lsan.supp) must
        # see past Qt's frames, which keep no frame pointers.
        harness.add_option(self.env, "ASAN_OPTIONS", "fast_unwind_on_malloc=0")

    def stop(self):
        super().stop()
        if self.portal is not None:
            self.portal.close()
        if self.bus is not None:
            self.bus.close()


class Reader:
    """The AT-SPI client: the program's accessible tree and the events it
    sends."""

    EVENTS = ("object:state-changed:focused", "object:state-changed:selected")

    def __init__(self, session):
        import pyatspi  # after the bus's address is in the environment
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.session = session
        self.events = []  # (type, role, name, detail1, source) of each
        pyatspi.Registry.registerEventListener(self._heard, *self.EVENTS)

    def _heard(self, event):
        # The name is what the checks read; the role is asked of the program
        # afterwards, and a row that has moved on since may no longer answer,
        # which must not lose the event itself.
        try:
            name = event.source.name
        except Exception:  # an object gone by the time it is read
            return
        try:
            role = event.source.getRoleName()
        except Exception:
            role = None
        self.events.append((event.type, role, name, event.detail1, event.source))

    def forget(self):
        """Drops the events heard so far, those delivered and not yet read
        too."""
        self.pump()
        self.events.clear()

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def wait_for(self, what, probe):
        def pumped():
            self.pump()
            try:
                return probe()
            except Exception:  # the tree changes while it is read
                return None
        return self.session.wait_for(what, pumped)

    def app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.name == "itemlist":
                return child
        return None

    def windows(self):
        app = self.app()
        return [app.getChildAtIndex(i) for i in range(app.childCount)] if app else []

    def window(self, name):
        found = [w for w in self.windows() if w is not None and w.name == name]
        return found[0] if len(found) == 1 else None

    def find_all(self, root, predicate, depth=6):
        found = []
        if predicate(root):
            found.append(root)
        if depth > 0:
            for i in range(root.childCount):
                child = root.getChildAtIndex(i)
                if child is not None:
                    found += self.find_all(child, predicate, depth - 1)
        return found


def expect(holds, message):
    if not holds:
        raise Failure(message)


def one(found, what):
    expect(len(found) == 1, f"{what}: {len(found)} found, not 1")
    return found[0]


def item_names(listbox):
    return [listbox.getChildAtIndex(i).name for i in range(listbox.childCount)]


def selected(listbox, pyatspi):
    """The one item of listbox whose state is selected, and its place."""
    found = [(listbox.getChildAtIndex(i).name, i) for i in range(listbox.childCount)
             if listbox.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED)]
    return found[0] if len(found) == 1 else None


def check_window(reader):
    p = reader.pyatspi
    main = reader.wait_for('the window "Form1" in the accessible tree', lambda: reader.window("Form1"))
    expect(main.getRole() == p.ROLE_FRAME, f'the main window is a "{main.getRoleName()}", not a frame')
    listbox = one(reader.find_all(main, lambda a: a.name == "Items"), 'the list "Items"')
    expect(listbox.getRole() == p.ROLE_LIST, f'"Items" is a "{listbox.getRoleName()}", not a list')
    combo = one(reader.find_all(main, lambda a: a.name == "Copy of the items"), 'the combo box "Copy of the items"')
    expect(combo.getRole() == p.ROLE_COMBO_BOX, f'"Copy of the items" is a "{combo.getRoleName()}"')
    buttons = [b.name for b in reader.find_all(main, lambda a: a.getRole() == p.ROLE_PUSH_BUTTON)]
    expect(sorted(buttons) == sorted(BUTTONS), f"the window's buttons are {buttons}")
    expect(item_names(listbox) == ["alpha", "beta", "gamma"], f"the list holds {item_names(listbox)}")
    return listbox


def check_move(reader, listbox, command, items, where):
    """Presses command with beta selected; the list then holds items, beta
    is selected at where, and the screen reader heard of it."""
    reader.forget()
    reader.session.click(command)
    reader.wait_for(f"{command} to show {items} with beta selected at {where}",
                    lambda: item_names(listbox) == items and selected(listbox, reader.pyatspi) == ("beta", where))
    heard(reader, "focused", "beta", command)
    heard_selected(reader, "beta", command)


def dialog(reader, name):
    return reader.wait_for(f'the dialog "{name}" in the accessible tree', lambda: reader.window(name))


def check_new_dialog(reader):
    p = reader.pyatspi
    reader.session.click("New")
    window = dialog(reader, "New")
    field = one(reader.find_all(window, lambda a: a.getRole() == p.ROLE_TEXT), "the New dialog's field")
    labels = [r.getTarget(i).name for r in field.getRelationSet()
              if r.getRelationType() == p.RELATION_LABELLED_BY for i in range(r.getNTargets())]
    expect(labels == ["Enter new value"], f"the New dialog's field is labelled by {labels}")
    expect(field.getState().contains(p.STATE_EDITABLE), "the New dialog's field is not editable")
    # What is typed is what the reader reads of the field.
    reader.session.type("abc")
    reader.wait_for('the field to read "abc"', lambda: field.queryText().getText(0, -1) == "abc")
    reader.session.key("Escape")
    reader.wait_for('the dialog "New" to leave the tree', lambda: reader.window("New") is None)


def check_confirmation(reader, listbox):
    p = reader.pyatspi
    reader.session.click("Delete")
    window = reader.wait_for("the confirmation in the accessible tree", lambda: [
        w for w in reader.windows() if w is not None and w.getRole() in (p.ROLE_DIALOG, p.ROLE_ALERT)])[0]
    texts = [a.name for a in reader.find_all(window, lambda a: a.getRole() == p.ROLE_LABEL and a.name)]
    expect("Delete\nbeta ?" in texts, f"the confirmation says {texts}")
    buttons = [b.name for b in reader.find_all(window, lambda a: a.getRole() == p.ROLE_PUSH_BUTTON)]
    expect(sorted(buttons) == ["No", "Yes"], f"the confirmation's buttons are {buttons}")
    reader.session.key("Escape")
    reader.wait_for("the confirmation to leave the tree", lambda: not [
        w for w in reader.windows() if w is not None and w.getRole() in (p.ROLE_DIALOG, p.ROLE_ALERT)])
    expect(item_names(listbox) == ["alpha", "beta", "gamma"], "Escape deleted an item")


MENU = ["Undo", "Redo", "New", "Edit", "Delete", "Paste Items", "Copy All Items", "Find", "Find Next",
        "Find Previous", "Move Up", "Move Down", "Move to Top", "Move to Bottom"]


def open_menu(reader):
    """Opens the list's menu with the Menu key and goes down to its first
    entry that applies, as a reader's user does: the reader hears that
    entry take the focus, and reads the menu from it. Returns the menu
    and its entries that are no separators."""
    p = reader.pyatspi
    reader.forget()
    reader.session.key("Menu")
    # A menu is a popup, which is no window of the application's tree: the
    # reader finds it by the entry that takes the focus.
    reader.session.key("Down")

    def focused_entry():
        return next((source for kind, role, _, detail, source in reader.events
                     if kind.startswith("object:state-changed:focused") and detail == 1 and role == "menu item"),
                    None)

    menu = reader.wait_for("an entry of the list's menu heard taking the focus", focused_entry).parent
    expect(menu.getRole() == p.ROLE_POPUP_MENU, f'the menu is a "{menu.getRoleName()}", not a popup menu')
    entries = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
    return menu, [e for e in entries if e is not None and e.getRole() != p.ROLE_SEPARATOR]


def check_menu(reader, listbox, undo_name):
    """The menu of gamma, selected last: its entries by name, which of them
    can be used, and Move to Top run through its action; then Ctrl+Z takes
    the move back, and the reader hears gamma selected again."""
    p = reader.pyatspi
    menu, entries = open_menu(reader)
    names = [e.name for e in entries]
    expect(names == [undo_name, "Redo"] + MENU[2:], f"the menu's entries are {names}")
    enabled = [e.name for e in entries if e.getState().contains(p.STATE_ENABLED)]
    # Paste Items applies while the clipboard holds text, as another
    # program reads it.
    pasteable = ["Paste Items"] if reader.session.clipboard() else []
    expect(enabled == [undo_name, "New", "Edit", "Delete"] + pasteable +
           ["Copy All Items", "Find", "Find Next", "Find Previous", "Move Up", "Move to Top"],
           f"the menu's entries that can be used are {enabled}")
    expect(all(e.getRole() == p.ROLE_MENU_ITEM for e in entries), "an entry of the menu is no menu item")
    top = entries[names.index("Move to Top")].queryAction()
    actions = [top.getName(i) for i in range(top.nActions)]
    expect(actions, f"Move to Top offers no action: {actions}")
    reader.forget()
    top.doAction(0)
    reader.wait_for("Move to Top to put gamma first, selected",
                    lambda: item_names(listbox) == ["gamma", "alpha", "beta"]
                    and selected(listbox, p) == ("gamma", 0))
    heard_selected(reader, "gamma", "Move to Top")
    # An entry run through its accessible action leaves the menu open: it
    # is closed here, so that the menu below is opened anew.
    reader.session.key("Escape")
    reader.wait_for("the menu to close", lambda: not menu.getState().contains(p.STATE_SHOWING))
    menu, entries = open_menu(reader)
    expect(entries[0].name == "Undo Move to Top", f"the menu's first entry is {entries[0].name!r} after the move")
    reader.session.key("Escape")
    reader.forget()
    reader.session.key("ctrl+z")
    reader.wait_for("Ctrl+Z to put gamma back, selected", lambda: item_names(listbox) == ["alpha", "beta", "gamma"]
                    and selected(listbox, p) == ("gamma", 2))
    heard_selected(reader, "gamma", "Ctrl+Z")


def check_drag(reader, listbox):
    """alpha dragged with the mouse below gamma: the reader hears it selected
    at its new place."""
    reader.forget()
    reader.session.drag(0, driver.gap_point(3))
    reader.wait_for("the drag to put alpha last, selected", lambda: item_names(listbox) == ["beta", "gamma", "alpha"]
                    and selected(listbox, reader.pyatspi) == ("alpha", 2))
    heard_selected(reader, "alpha", "the drag")


def heard(reader, state, name, what):
    """Waits until the reader has heard the item name take state (focused,
    selected) after what."""
    reader.wait_for(f"{name} heard {state} after {what}", lambda: any(
        e[0].startswith(f"object:state-changed:{state}") and e[2] == name and e[3] == 1 for e in reader.events))


def heard_selected(reader, name, what):
    heard(reader, "selected", name, what)


def run(session):
    session.write_settings(settings(b";".join(ITEMS)))
    session.start()
    session.main_window()
    reader = Reader(session)
    listbox = check_window(reader)
    session.click_row(1)
    reader.wait_for("beta to be selected", lambda: selected(listbox, reader.pyatspi) == ("beta", 1))
    check_move(reader, listbox, "Down", ["alpha", "gamma", "beta"], 2)
    check_move(reader, listbox, "Up", ["alpha", "beta", "gamma"], 1)
    check_new_dialog(reader)
    check_confirmation(reader, listbox)
    session.click_row(2)
    check_menu(reader, listbox, "Undo Move Up")
    check_drag(reader, listbox)
    session.close()
    session.wait_exit()
    session.expect_settings(settings(b"beta;gamma;alpha"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True, help="the built itemlist executable")
    parser.add_argument("--tools", required=True, help="the folder of the end-to-end driver's tools")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    harness.scratch()  # the session's folder goes with the test, however it ends
    started = time.monotonic()
    session = ScreenReaderSession(os.path.abspath(args.program), os.path.abspath(args.tools))
    try:
        run(session)
    except Failure as failure:
        print(f"FAIL screen_reader: {failure}", file=sys.stderr)
        said = session.program_output().decode(errors="replace").strip()
        if said:
            print(f"the program's output:\n{said}", file=sys.stderr)
        return 1
    finally:
        session.stop()
        session.remove_folder()
    print(f"ok screen_reader ({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
