"""The program ignores its command line, Qt's own options included: run
without arguments and then with each set below, on one X server, it shows
the same window (title, place, size and pixels), writes the same to its
output, ends with the same status and saves the same list."""

import os

from cases_screenshot import settled_picture
from session import Failure, case, settings

ARGUMENT_SETS = [
    [],
    ["-reverse", "-style", "windows", "-platform", "offscreen", "anything"],
    ["-geometry", "200x120+10+10", "-qwindowtitle", "Other", "-display", ":99", "-stylesheet", "none.qss",
     "--", "-x"],
]


@case("arguments_change_nothing")
def arguments_change_nothing(s, **_):
    first = None
    for args in ARGUMENT_SETS:
        s.write_settings(settings(b"alpha ; beta"))
        s.start(args=args)
        s.main_window()  # its title and its designed place and size
        pixels = settled_picture(s, os.path.join(s.folder, "window.png"), agreeing=5)
        s.close()
        s.expect_saved(settings(b"alpha;beta"))
        seen = (pixels, s.complete_output())
        if first is None:
            first = seen
        elif seen != first:
            what = "pixels" if seen[0] != first[0] else f"output {seen[1]!r}, not {first[1]!r}"
            raise Failure(f"with the arguments {args} the run differs in its {what}")
