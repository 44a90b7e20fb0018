"""CMake's install, driven end to end."""

import os
import shutil
import subprocess

from cases_screenshot import png_size
from session import Failure, case, settings

DESKTOP_ID = "io.github.itemlist.itemlist"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
COMPONENT = "itemlist"  # every install rule's; see the top CMakeLists.txt

# What the install puts under its prefix, and nothing else.
INSTALLED = {
    "lib/itemlist/itemlist",
    "bin/itemlist",
    f"share/applications/{DESKTOP_ID}.desktop",
    f"share/metainfo/{DESKTOP_ID}.metainfo.xml",
    f"share/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg",
} | {f"share/icons/hicolor/{n}x{n}/apps/{DESKTOP_ID}.png" for n in ICON_SIZES}


def run(*words):
    """Runs a command; its output, or a Failure that shows it."""
    done = subprocess.run(words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    said = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise Failure(f"{' '.join(words)} failed with status {done.returncode}:\n{said}")
    return said


def files_under(prefix):
    """Every file and link below prefix, relative to it."""
    found = set()
    for folder, _, names in os.walk(prefix):
        found |= {os.path.relpath(os.path.join(folder, name), prefix) for name in names}
    return found


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def window_class(s):
    """The main window's WM_CLASS class, by which an X11 desktop finds its
    menu entry (StartupWMClass) and so its icon."""
    said = s.x("xprop", "-id", s.main_id, "WM_CLASS")
    return said.rsplit(",", 1)[-1].strip().strip('"')


@case("installed_by_cmake")
def installed_by_cmake(s, **_):
    """cmake --install into a fresh prefix: the program in its own folder,
    the link in bin, a valid menu entry and metainfo that name the icon and
    each other, the icon at every size; started through its link, the
    program keeps its list beside itself; uninstall by the manifest removes
    all of it but the list."""
    prefix = os.path.join(s.folder, "home", ".local")
    build = os.path.dirname(s.program_source)
    # One component, so that the install writes a manifest of its own and
    # leaves the one of `make install` (install_manifest.txt) alone.
    run("cmake", "--install", build, "--prefix", prefix, "--component", COMPONENT)
    manifest = os.path.join(s.folder, "install_manifest.txt")
    shutil.move(os.path.join(build, f"install_manifest_{COMPONENT}.txt"), manifest)

    seen = files_under(prefix)
    if seen != INSTALLED:
        raise Failure(f"the install wrote {sorted(seen - INSTALLED)} besides, and lacks "
                      f"{sorted(INSTALLED - seen)}")
    with open(manifest) as f:
        listed = {os.path.relpath(line, prefix) for line in f.read().splitlines()}
    if listed != INSTALLED:
        raise Failure(f"the manifest lists {sorted(listed)}")
    program = os.path.join(prefix, "lib", "itemlist", "itemlist")
    link = os.path.join(prefix, "bin", "itemlist")
    if not os.path.islink(link) or os.path.realpath(link) != os.path.realpath(program):
        raise Failure(f"{link} is not a link to the installed program")
    for size in ICON_SIZES:
        path = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png")
        if png_size(path) != (size, size):
            raise Failure(f"{path} is {png_size(path)}, not {size}x{size}")

    desktop = os.path.join(prefix, "share", "applications", f"{DESKTOP_ID}.desktop")
    said = run("desktop-file-validate", desktop)
    if said.strip():
        raise Failure(f"desktop-file-validate: {said}")
    run("appstreamcli", "validate", "--no-net", os.path.join(prefix, "share", "metainfo",
                                                             f"{DESKTOP_ID}.metainfo.xml"))
    entry = desktop_entry(desktop)
    if entry.get("Exec") != f'"{program}"' or entry.get("Icon") != DESKTOP_ID:
        raise Failure(f"the menu entry starts {entry.get('Exec')} with the icon {entry.get('Icon')}")

    s.program = link
    s.ini = os.path.join(prefix, "lib", "itemlist", "itemlist.ini")
    s.start()
    s.main_window()
    shown_class = window_class(s)
    if shown_class != entry.get("StartupWMClass"):
        raise Failure(f"the window's class {shown_class} is not the menu entry's "
                      f"StartupWMClass {entry.get('StartupWMClass')}")
    s.click("New")
    s.answer("New", "alpha")
    s.close()
    s.wait_exit()

    run("cmake", f"-DMANIFEST={manifest}", "-P", os.path.join(build, "cmake_uninstall.cmake"))
    left = files_under(prefix)
    if left != {"lib/itemlist/itemlist.ini"}:
        raise Failure(f"uninstall left {sorted(left)}")
    s.expect_settings(settings(b"alpha"))
