"""make install's layout, driven end to end."""

import os
import subprocess

from cases_editing import no_settings_file_new
from session import Failure, case, settings

INSTALLER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                         "install-user.sh")


@case("installed_for_the_user")
def installed_for_the_user(s, **_):
    """make install's layout: started from its link in bin, the program
    keeps its list in its own folder; the menu entry is valid; uninstall
    removes all of it but the list."""
    prefix = os.path.join(s.folder, "home", ".local")
    build = os.path.dirname(s.program_source)

    def installer(action):
        done = subprocess.run(["bash", INSTALLER, action, build], env=dict(os.environ, PREFIX=prefix),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise Failure(f"install-user.sh {action} failed: {done.stdout.decode(errors='replace')}")

    installer("install")
    link = os.path.join(prefix, "bin", "itemlist")
    program_dir = os.path.join(prefix, "lib", "itemlist")
    desktop = os.path.join(prefix, "share", "applications", "itemlist.desktop")
    icon = os.path.join(prefix, "share", "icons", "hicolor", "32x32", "apps", "itemlist.xpm")
    if not os.path.islink(link) or os.path.realpath(link) != os.path.join(program_dir, "itemlist"):
        raise Failure(f"{link} is not a link to the installed program")
    for installed in (desktop, icon):
        if not os.path.isfile(installed):
            raise Failure(f"make install left no {installed}")
    validated = subprocess.run(["desktop-file-validate", desktop], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    if validated.returncode != 0 or validated.stdout.strip():
        raise Failure(f"desktop-file-validate: {validated.stdout.decode(errors='replace')}")

    s.program = link
    s.ini = os.path.join(program_dir, "itemlist.ini")
    no_settings_file_new(s)

    installer("uninstall")
    for removed in (link, desktop, icon, os.path.join(program_dir, "itemlist")):
        if os.path.lexists(removed):
            raise Failure(f"make uninstall left {removed}")
    s.expect_settings(settings(b"alpha"))
