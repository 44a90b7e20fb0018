#!/usr/bin/env python3
"""scripts/install-deps.sh for a user without root, run against stand-ins
of the commands it calls: id says uid 1000, dpkg-query finds two packages
missing, and sudo is absent, refuses, or runs what it is given. apt-get
only writes down how it was called, so nothing is installed. Each case
checks what reaches apt-get and what the user is told, with standard
input a terminal or not.

    install_deps.py --script scripts/install-deps.sh

Only the standard library.
"""

import argparse
import os
import pty
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

MISSING = ["libgtest-dev", "xvfb"]
BY_HAND = "as root: apt-get update && apt-get install libgtest-dev xvfb"

# The stand-ins, plain sh with builtins only: PATH holds nothing else.
TOOLS = {
    "id": 'echo 1000\n',
    "dpkg-query": 'for p; do :; done\n'  # the package is the last word
                  'case " $MISSING " in *" $p "*) exit 1 ;; esac\n'
                  'printf "install ok installed"\n',
    "apt-get": 'echo "apt-get $*" >> "$CALLS"\n',
}
SUDO = {
    # Refuses as sudo does for a user who may not use it, or for any user
    # who needs a password where there is no terminal to ask for it.
    "refusing": 'echo "sudo: a password is required" >&2\nexit 1\n',
    # Asks for no password (NOPASSWD, or a password given a moment ago).
    "willing": 'case "$1" in -n) shift ;; esac\n'
               'case "$1" in true|-v) exit 0 ;; esac\n'
               'echo "sudo $*" >> "$CALLS"\nexec "$@"\n',
    # Needs a password, which it asks for on a terminal, and gets.
    "asking": 'case "$1" in -n) echo "sudo: a password is required" >&2; exit 1 ;; -v) exit 0 ;; esac\n'
              'echo "sudo $*" >> "$CALLS"\nexec "$@"\n',
}

INSTALLED = ["sudo apt-get update -qq", "apt-get update -qq",
             "sudo apt-get install -y -qq libgtest-dev xvfb", "apt-get install -y -qq libgtest-dev xvfb"]

CASES = [
    # name, sudo, standard input a terminal, exit status, calls, last line on standard error
    ("no sudo: says how to install as root", None, False, 1, [], f"Not root and no sudo: install them {BY_HAND}"),
    ("sudo refused without a terminal: says how to install as root", "refusing", False, 1, [],
     f"Not root and sudo may not be used here: install them {BY_HAND}"),
    ("sudo refused on a terminal: says how to install as root", "refusing", True, 1, [],
     f"Not root and sudo may not be used here: install them {BY_HAND}"),
    ("sudo without a password: installs through it", "willing", False, 0, INSTALLED, None),
    ("sudo with a password on a terminal: installs through it", "asking", True, 0, INSTALLED, None),
]


def write_tool(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def run_case(script, sudo, terminal):
    folder = tempfile.mkdtemp(dir=harness.scratch())
    tools = os.path.join(folder, "bin")
    os.mkdir(tools)
    for name, body in TOOLS.items():
        write_tool(tools, name, body)
    if sudo:
        write_tool(tools, "sudo", SUDO[sudo])
    calls = os.path.join(folder, "calls")
    env = {"PATH": tools, "MISSING": " ".join(MISSING), "CALLS": calls, "LANG": "C"}
    stdin, keep = subprocess.DEVNULL, None
    if terminal:
        keep, stdin = pty.openpty()
    try:
        done = subprocess.run(["/bin/bash", script, "test"], stdin=stdin, env=env,
                              capture_output=True, timeout=30)
    finally:
        if terminal:
            os.close(keep)
            os.close(stdin)
    made = open(calls).read().splitlines() if os.path.exists(calls) else []
    return done.returncode, made, done.stderr.decode().strip().splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--script", required=True)
    args = parser.parse_args()
    harness.scratch()
    failed = 0
    for name, sudo, terminal, status, calls, said in CASES:
        got_status, got_calls, stderr = run_case(os.path.abspath(args.script), sudo, terminal)
        problems = []
        if got_status != status:
            problems.append(f"exit status {got_status}, not {status}")
        if got_calls != calls:
            problems.append(f"apt-get ran as {got_calls}, not {calls}")
        if said is not None and (not stderr or stderr[-1] != said):
            problems.append(f"said {stderr!r}, not {said!r} last")
        if said is None and stderr:
            problems.append(f"said {stderr!r} on standard error")
        print(f"{'FAIL' if problems else 'ok'} {name}" + "".join(f"\n    {p}" for p in problems))
        failed += bool(problems)
    print(f"{failed} of {len(CASES)} cases failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
