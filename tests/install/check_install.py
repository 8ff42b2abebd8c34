#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what a player's desktop would find."""
import argparse
import re
import configparser
import os
import shutil
import subprocess
import sys
import tempfile

APP_ID = "io.github.sorumedo.Sorumedo"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The launcher's game settings, the lobby box ticked and OK, then quit.
REGISTER_SCRIPT = "dialog click 1000\ndialog click 1013\ndialog ok\ndialog click 1002\n"
# The launcher and its game-settings sheet on a desktop: opened, cancelled, quit.
DESKTOP_SCRIPT = "dialog click 1000\ndialog cancel\ndialog click 1002\n"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--module", required=True,
                        help="where the dialogs' GTK module goes, relative to the prefix")
    options = parser.parse_args()
    root = tempfile.mkdtemp(prefix="sorumedo-install-")
    try:
        prefix = os.path.join(root, "prefix with space")
        installed = run([options.cmake, "--install", options.build, "--prefix", prefix])
        if installed.returncode != 0:
            print(installed.stdout, installed.stderr)
            return 1
        check_files(prefix, options.module)
        check_validators(prefix)
        env = check_program(prefix, root)
        check_dialogs(prefix, root, env, options.module)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


def check_files(prefix, module):
    for program in ("bin/sorumedo", "bin/sorumedo-lobby"):
        path = os.path.join(prefix, program)
        check(os.access(path, os.X_OK), program + " is installed and executable")
    check(os.path.isfile(os.path.join(prefix, module)), "the dialogs' GTK module " + module)
    needed = run(["readelf", "-d", os.path.join(prefix, "bin/sorumedo")]).stdout
    check("libgtk" not in needed, "the installed program does not link GTK itself: " + needed)
    check(os.path.isfile(os.path.join(prefix, "share/sorumedo/help/index.html")), "the help page")
    for size in ICON_SIZES:
        icon = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
        check(os.path.isfile(icon), f"the {size}x{size} icon")
        if os.path.isfile(icon):
            with open(icon, "rb") as f:
                head = f.read(24)
            check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{icon} is a PNG")
            width = int.from_bytes(head[16:20], "big")
            check(width == size, f"{icon} is {size} wide, not {width}")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    desktop = os.path.join(prefix, f"share/applications/{APP_ID}.desktop")
    entry.read(desktop, encoding="utf-8")
    section = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
    check(section.get("Name[ja]") == "そるめーど", "the Japanese name in the menu")
    check(section.get("Name") == "Sorumedo", "the English name in the menu")
    check("Game" in section.get("Categories", "").split(";"), "category Game")
    check(section.get("Icon") == APP_ID, "the icon by the application's id")
    program = os.path.join(prefix, "bin/sorumedo")
    # The program, given the link it was opened with (%u: sorumedo://join/CODE).
    check(section.get("Exec") in (program.replace(" ", "\\s") + " %u", '"' + program + '" %u'),
          "Exec starts the installed program with the link: " + str(section.get("Exec")))
    check("x-scheme-handler/sorumedo" in section.get("MimeType", "").split(";"),
          "the game opens sorumedo:// links")
    check("application/x-sorumedo-replay" in section.get("MimeType", "").split(";"),
          "the game opens its battle recordings")
    mime = os.path.join(prefix, f"share/mime/packages/{APP_ID}.xml")
    check(os.path.isfile(mime) and "application/x-sorumedo-replay" in open(mime).read(),
          "the recordings' file type is defined")
    metainfo = os.path.join(prefix, f"share/metainfo/{APP_ID}.metainfo.xml")
    check(os.path.isfile(metainfo), "the AppStream metainfo")
    if os.path.isfile(metainfo):
        import xml.etree.ElementTree as ET
        root = ET.parse(metainfo).getroot()
        check(root.findall("screenshots/screenshot/image"), "the metainfo shows screenshots")
        check(root.findtext("developer_name"), "the metainfo names the developer")
        check(root.findall("releases/release/description"), "each release says what it brings")
        ratings = {a.get("id"): a.text for a in root.findall("content_rating/content_attribute")}
        # Players cannot type to each other: nothing to rate for chat.
        check("social-chat" not in ratings, f"no chat rating: {ratings}")


def check_validators(prefix):
    desktop = os.path.join(prefix, f"share/applications/{APP_ID}.desktop")
    metainfo = os.path.join(prefix, f"share/metainfo/{APP_ID}.metainfo.xml")
    for tool, args in (("desktop-file-validate", [desktop]),
                       ("appstreamcli", ["validate", "--pedantic", "--no-net", metainfo]),
                       ("appstream-util", ["validate-strict", "--nonet", metainfo])):
        if shutil.which(tool) is None:
            failures.append(tool + " is not installed (scripts/install-deps.sh installs it)")
            continue
        result = run([tool] + args)
        check(result.returncode == 0, f"{tool}: {result.stdout}{result.stderr}")
        # Clean means no remark at all, but one: the id keeps its capital letters, because the
        # menu entry, the icons and every installed copy are named by it.
        remarks = [line for line in (result.stdout + result.stderr).splitlines()
                   if re.match(r"^[EWIP]: ", line)
                   and "cid-contains-uppercase-letter" not in line]
        check(not remarks, f"{tool} remarks: {remarks}")


def check_program(prefix, root):
    """The installed program starts its launcher road; the lobby page registers it."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({"HOME": root, "XDG_CONFIG_HOME": os.path.join(root, "config"),
                "XDG_DATA_HOME": os.path.join(root, "data"),
                "XDG_STATE_HOME": os.path.join(root, "state"),
                "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    program = os.path.join(prefix, "bin/sorumedo")
    hint = run([program], env=env)
    check(hint.returncode == 1 and "launcher" in hint.stderr,
          f"without a desktop the installed program says how to start: {hint.returncode} "
          f"{hint.stderr}")
    # It names the installed lobby tool and program, never the build tree's.
    lobby = os.path.join(prefix, "bin/sorumedo-lobby")
    check(f"'{lobby}' --program '{program}' -n 2" in hint.stderr
          and "build/release" not in hint.stderr and "DISPLAY is not set" in hint.stderr,
          f"without a desktop the installed program names its installed paths: {hint.stderr}")
    # A display named but not there is said as such.
    unreachable = run([program], env=dict(env, DISPLAY=":9997"))
    check(unreachable.returncode == 1 and
          'the display named in DISPLAY (":9997") cannot be opened' in unreachable.stderr,
          f"a display that cannot be opened is named: {unreachable.stderr}")
    script = os.path.join(root, "register.txt")
    with open(script, "w") as f:
        f.write(REGISTER_SCRIPT)
    env["SORUMEDO_SCRIPT"] = script
    registered = run([program], env=env)
    check(registered.returncode == 0, f"the scripted launcher quits with 0: {registered.stderr}")
    folder = os.path.join(root, "data/sorumedo/lobby")
    files = os.listdir(folder) if os.path.isdir(folder) else []
    check(len(files) == 1, f"one lobby registration: {files}")
    if files:
        with open(os.path.join(folder, files[0]), encoding="utf-8") as f:
            lines = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        check(lines.get("path") == os.path.join(prefix, "bin") and lines.get("file") == "sorumedo",
              f"the registration points at the installed program: {lines}")
    del env["SORUMEDO_SCRIPT"]
    return env


def check_dialogs(prefix, root, env, module):
    """On an X server the installed program opens its dialogs with the module it was installed
    with (the dynamic loader's own report says which file it opened)."""
    if shutil.which("Xvfb") is None:
        failures.append("Xvfb is not installed (scripts/install-deps.sh installs it)")
        return
    reader, writer = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(writer,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    try:
        with os.fdopen(reader) as numbers:
            number = numbers.readline().strip()
        if not number:
            failures.append("Xvfb did not start")
            return
        script = os.path.join(root, "desktop.txt")
        with open(script, "w") as f:
            f.write(DESKTOP_SCRIPT)
        # No accessibility bus on the test's X server, as in tests/desktop.
        env = dict(env, DISPLAY=":" + number, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                   SORUMEDO_SCRIPT=script, LD_DEBUG="files")
        shown = run([os.path.join(prefix, "bin/sorumedo")], env=env)
        opened = {os.path.normpath(p) for p in
                  re.findall(r"file=([^\n]*?sorumedo-gtk\.so) \[0\];  dynamically loaded",
                             shown.stderr)}
        wanted = os.path.normpath(os.path.join(prefix, module))
        check(opened == {wanted},
              f"the dialogs open the installed module {wanted}: {opened}")
        check("file=libgtk-3.so.0" in shown.stderr, "GTK comes with the module")
        check("could not be loaded" not in shown.stderr,
              "no complaint about the module: " +
              "\n".join(l for l in shown.stderr.splitlines() if "could not" in l))
        said = "\n".join(l for l in shown.stderr.splitlines() if not re.match(r"\s*\d+:", l))
        check(shown.returncode == 0,
              f"the launcher on a desktop quits with 0: {shown.returncode}\n{said[-3000:]}")
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
