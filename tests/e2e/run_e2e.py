#!/usr/bin/env python3
"""End-to-end tests of itemlist: the real program in a real window.

Each case starts its own Xvfb (on a free display, chosen by Xvfb through
-displayfd, so cases run side by side), copies the built program into a
fresh folder with its own settings file, starts it there, and then uses it
as a person would (session.py). The cases stand in the cases_*.py files
beside this one, by what they test.

    run_e2e.py --list
    run_e2e.py --program build/itemlist --tools build/tests/e2e --case NAME
    run_e2e.py ... --case screenshot --save docs/screenshot.png

The screenshot case also saves its picture where $ITEMLIST_SCREENSHOT
points, when that is set.
"""

import argparse
import os
import shutil
import signal
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cases_command_line  # noqa: E402,F401  (each cases_ module registers its cases)
import cases_editing  # noqa: E402,F401
import cases_endings  # noqa: F401
import cases_errors  # noqa: F401
import cases_hostile  # noqa: F401
import cases_desktop  # noqa: F401
import cases_displays  # noqa: F401
import cases_install  # noqa: F401
import cases_list  # noqa: F401
import cases_screenshot  # noqa: F401
import cases_colour_scheme  # noqa: F401
import cases_stopped  # noqa: F401
import cases_wayland  # noqa: F401
import harness
from session import CASES, Failure, Session, Skipped


SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


def report_failure(session, case, failure):
    """What a failed case leaves for its reader: the program's output and
    what its folder held, since the folder itself goes with the case."""
    print(f"FAIL {case}: {failure}", file=sys.stderr)
    said = session.program_output().decode(errors="replace").strip()
    if said:
        print(f"the program's output:\n{said}", file=sys.stderr)
    for name in sorted(os.listdir(session.folder)):
        path = os.path.join(session.folder, name)
        if os.path.isfile(path) and name.endswith(".ini") and os.path.getsize(path) <= 4096:
            with open(path, "rb") as f:
                print(f"{name} held {f.read()!r}", file=sys.stderr)
        else:
            print(f"the folder held {name}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--list", action="store_true", help="print the names of the cases")
    parser.add_argument("--program", help="the built itemlist executable")
    parser.add_argument("--tools", help="the folder of xclose, xgrab, xclipboard and xsmp")
    parser.add_argument("--case", choices=sorted(CASES))
    parser.add_argument("--save", help="screenshot: where to save the picture")
    parser.add_argument("--keep", action="store_true", help="keep the case's folder and say where")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not (args.program and args.tools and args.case):
        parser.error("--program, --tools and --case are needed")
    kind = getattr(CASES[args.case], "session", Session)
    for tool in kind.TOOLS:
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/install-deps.sh test)", file=sys.stderr)
            return 1

    # A test runner's SIGTERM still ends the server and the program.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    if not args.keep:
        harness.scratch()  # the case's folder goes with the case, however it ends
    started = time.monotonic()
    session = kind(os.path.abspath(args.program), os.path.abspath(args.tools))
    failed = True
    try:
        CASES[args.case](session, save=args.save)
        failed = False
    except Skipped as reason:
        print(f"SKIPPED {args.case}: {reason}")
        return SKIP
    except Failure as failure:
        report_failure(session, args.case, failure)
    finally:
        session.stop()
        if args.keep:
            print(f"the case's folder is kept: {session.folder}", file=sys.stderr)
        else:
            session.remove_folder()
    if not failed:
        print(f"ok {args.case} ({time.monotonic() - started:.1f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
