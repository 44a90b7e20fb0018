"""One run of the built program on its own headless Wayland compositor
(harness.WaylandServer), used through the keyboard.

No Wayland client may place its window or read another's, so the
compositor says what is shown: swaymsg lists the windows with their titles,
the process that owns each and the one with the keyboard focus, and closes
a window as its close button would ([pid=N] kill). Keys come from wtype, a
virtual keyboard of the compositor's, only once the window meant to get
them has the focus; the compositor has no pointer without a pointing
device, so the buttons are reached with Tab and pressed with the space
bar, in the window's tab order. Each step's effect is checked before the
next: a dialog shows, a field's text is read back through the clipboard
(wl-paste), the settings file holds the list."""

import json
import os
import subprocess

import harness
from driver import TAB_ORDER
from session import CLIENT_SIZE, MAIN_CAPTION, Failure, Session

KEYBOARD = 2  # the seat capability


class WaylandSession(Session):
    TOOLS = ("sway", "swaymsg", "wtype", "wl-paste", "grim")

    def __init__(self, program, tools):
        super().__init__(program, tools)
        self.wayland = None
        self.keyboard = None
        self.focus = None  # the control that has the window's keyboard focus

    def start_server(self):
        """Starts the compositor instead, and gives the program's folder to
        its user, who saves the list there."""
        try:
            self.wayland = harness.WaylandServer(log_path=os.path.join(self.folder, "sway.log"))
        except RuntimeError as error:
            raise Failure(str(error)) from None
        self.user = self.wayland.user
        for path in [self.folder] + [os.path.join(self.folder, n) for n in os.listdir(self.folder)]:
            os.chown(path, self.wayland.uid, self.wayland.uid)
        self.env = self.wayland.env()
        if "LSAN_OPTIONS" in self.env:
            # The system libraries of a leak suppressed on Wayland have no
            # frame pointers: only the slow unwinder finds them in its stack.
            harness.add_option(self.env, "LSAN_OPTIONS", "fast_unwind_on_malloc=0")
        # The compositor has no keyboard of its own. A client asks for the
        # seat's keyboard only once the seat has one, and a wtype's keyboard
        # goes with it; the keys it sent before the client had asked were
        # lost. One virtual keyboard that lives as long as the session, made
        # before the program starts, keeps the seat's keyboard there.
        self.keyboard = subprocess.Popen(self.user + ["wtype", "-s", str(3600 * 1000)], env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, preexec_fn=harness.die_with_parent)

        def has_keyboard():
            seats = json.loads(self.run("swaymsg", "-r", "-t", "get_seats"))
            return any(seat["capabilities"] & KEYBOARD for seat in seats)

        self.wait_for("the compositor's seat to have a keyboard", has_keyboard)

    def stop(self):
        super().stop()
        if self.keyboard is not None:
            self.keyboard.kill()
            self.keyboard.wait()
        if self.wayland is not None:
            self.wayland.close()

    # --- the compositor ---------------------------------------------------

    def run(self, *words, check=True):
        return self.x(*self.user, *words, check=check)

    def views(self):
        """The program's windows as the compositor has them: dicts with
        id, name, focused and geometry (the window's own size)."""
        found = []

        def walk(node):
            if node.get("pid") == self.process.pid:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(self.run("swaymsg", "-r", "-t", "get_tree")))
        return found

    def windows(self):
        return {str(v["id"]): v.get("name") or "" for v in self.views()}

    def focused(self):
        return next((str(v["id"]) for v in self.views() if v.get("focused")), None)

    def main_window(self):
        """Waits for the main window to show with the focus, and checks its
        size; its place is the compositor's."""
        def probe():
            views = [v for v in self.views() if v.get("name") == MAIN_CAPTION]
            return views[0] if len(views) == 1 and views[0].get("focused") else None

        view = self.wait_for(f'the main window "{MAIN_CAPTION}" to show with the focus', probe)
        self.main_id = str(view["id"])
        size = (view["geometry"]["width"], view["geometry"]["height"])
        if size != CLIENT_SIZE:
            raise Failure(f"the main window's size is {size}, not {CLIENT_SIZE}")
        self.focus = TAB_ORDER[0]  # the first control of the tab order
        return self.main_id

    def close(self):
        """Closes the program's window as the compositor's close does."""
        self.run("swaymsg", f"[pid={self.process.pid}] kill")

    def grab_main(self, path):
        """Saves what the main window shows as a PNG file."""
        view = next(v for v in self.views() if str(v["id"]) == self.main_id)
        left = view["rect"]["x"] + view["window_rect"]["x"]
        top = view["rect"]["y"] + view["window_rect"]["y"]
        width, height = view["window_rect"]["width"], view["window_rect"]["height"]
        self.run("grim", "-g", f"{left},{top} {width}x{height}", path)

    # --- keys ---------------------------------------------------------------

    def key(self, *names):
        """Presses keys named as xdotool names them: Return, Tab, ctrl+a."""
        words = []
        for name in names:
            *modifiers, key = name.split("+")
            for modifier in modifiers:
                words += ["-M", modifier]
            words += ["-k", key]
            for modifier in reversed(modifiers):
                words += ["-m", modifier]
        if words:
            self.run("wtype", *words)

    def type(self, text):
        if text:
            self.run("wtype", "--", text)

    def clipboard(self):
        # The clipboard is empty until the program has copied.
        return self.run("wl-paste", "--no-newline", check=False)

    # --- the main window through its keyboard ----------------------------

    def tab_to(self, control, *then):
        """Moves the focus to control with Tab, from the control that has
        it, and presses the keys then."""
        self.wait_for("the main window to have the focus", lambda: self.focused() == self.main_id)
        steps = (TAB_ORDER.index(control) - TAB_ORDER.index(self.focus)) % len(TAB_ORDER)
        self.key(*["Tab"] * steps, *then)
        self.focus = control

    def click(self, control):
        """Presses a button: Tab to it, then the space bar. A command on the
        list leaves the focus on the list box; Update leaves it on its
        button."""
        self.tab_to(control, "space")
        self.focus = "Update" if control == "Update" else "ListBox1"

    def click_row(self, row):
        """Selects a row of the list box with the keys, from its first row."""
        self.tab_to("ListBox1", "Home", *["Down"] * row)

    def combo_text(self, expected, what):
        """Reads the combo box's text, which it shows in its field."""
        self.tab_to("ComboBox1")
        self.clipboard_after(("ctrl+a", "ctrl+c"), expected, what)

