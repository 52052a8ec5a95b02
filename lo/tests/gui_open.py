#!/usr/bin/env python3
"""LibreOffice with its windows opens a Framework III document given on
its command line, as a double-click does: under Xvfb, with fw3.oxt added
to a fresh profile by unopkg, the window's title must name the document
in Writer; a screenshot of the screen is saved for a person to look at.

  gui_open.py --program DIR --unopkg U --oxt OXT --work DIR --shot PNG DOC

DIR is the program folder of a LibreOffice with windows (oosplash starts
soffice.bin from it, and starts it again when a first start asks so).
"""
import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_extension import Office  # noqa: E402
from check_office import failures  # noqa: E402

WAIT = 90  # seconds for the window to show the document


def start_xvfb(log):
    """Xvfb on a display it picks itself; (process, display)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    os.close(write)
    # The number ends with a line end, which may come in a write of its
    # own: the pipe stays open until it has come (a write to a closed
    # pipe would end Xvfb).
    number, deadline = b"", time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read, 16) if ready else b""
        if not chunk:
            break
        number += chunk
    os.close(read)
    number = number.decode().strip()
    if not number.isdigit():
        xvfb.kill()
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + number


def window_titles(env):
    """The titles of the windows shown on the display that have one."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, env=env, timeout=30)
    titles = []
    for window in found.stdout.decode().split():
        prop = subprocess.run(["xprop", "-id", window, "WM_NAME"], capture_output=True, env=env, timeout=30)
        text = prop.stdout.decode("utf-8", "replace").strip()
        if "=" in text:
            titles.append(text.split("=", 1)[1].strip().strip('"'))
    return titles


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--unopkg", default="unopkg")
    parser.add_argument("--oxt", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--shot", required=True)
    parser.add_argument("--app", default="Writer", help="the program the document opens in: Writer or Calc")
    parser.add_argument("--warning", help="the title of a message box that must come first; "
                        "its screenshot is kept beside --shot, then it is answered OK")
    parser.add_argument("document")
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    office = Office(os.path.join(a.program, "oosplash"), a.unopkg, os.path.abspath(a.work))
    office.install(a.oxt)
    if failures:
        print("\n".join(failures))
        return 1
    # A copy is opened: LibreOffice with windows leaves a lock file beside
    # what it opens.
    document = os.path.join(office.user, os.path.basename(a.document))
    shutil.copyfile(a.document, document)
    os.chmod(document, 0o644)
    # LibreOffice 7.4 puts a hyphen between the document and the program,
    # LibreOffice 25 an em dash.
    wanted = [os.path.basename(document) + sep + "LibreOffice " + a.app for sep in (" - ", " \u2014 ")]
    xvfb_log = open(os.path.join(a.work, "xvfb.log"), "w+b")
    xvfb, display = start_xvfb(xvfb_log)
    soffice, passed = None, False
    try:
        env = dict(office.env, DISPLAY=display, SAL_USE_VCLPLUGIN="gen")
        log = open(os.path.join(a.work, "soffice.log"), "w+b")
        soffice = subprocess.Popen([office.soffice, office.profile, "--norestore", "--nologo", document],
                                   env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        titles, deadline = [], time.monotonic() + WAIT
        if a.warning:
            while time.monotonic() < deadline and a.warning not in titles and soffice.poll() is None:
                time.sleep(1)
                titles = window_titles(env)
            if a.warning not in titles:
                print("no message box titled %r (windows: %r)" % (a.warning, titles))
                return 1
            time.sleep(1)
            shot = os.path.splitext(a.shot)[0] + "-warning.png"
            subprocess.run(["import", "-display", display, "-window", "root", shot], timeout=60, check=True)
            box = subprocess.run(["xdotool", "search", "--name", "^%s$" % a.warning], capture_output=True,
                                 env=env, timeout=30).stdout.decode().split()
            subprocess.run(["xdotool", "windowfocus", "--sync", box[0], "key", "Return"], env=env,
                           timeout=30, capture_output=True)
        want = wanted[0]
        while time.monotonic() < deadline and soffice.poll() is None:
            want = next((t for t in wanted if t in titles), None)
            if want is not None:
                break
            time.sleep(1)
            titles = window_titles(env)
        if want is None:
            want = wanted[0]
        if want in titles:
            time.sleep(3)  # the page drawn, not only the frame
        if xvfb.poll() is not None:
            xvfb_log.seek(0)
            print("Xvfb ended: %s" % xvfb_log.read().decode("utf-8", "replace")[-500:])
            return 1
        subprocess.run(["import", "-display", display, "-window", "root", a.shot], timeout=60, check=True)
        if want not in titles:
            print("no window titled %r after %d s (windows: %r; LibreOffice %s)" %
                  (want, WAIT, titles, "running" if soffice.poll() is None else "ended"))
            return 1
        # A dialog over the document (a repair or an error) has a title too.
        others = [t for t in titles if t != want and not t.startswith("VCL ")]
        if others:
            print("besides the document, windows titled %r" % others)
            return 1
        passed = True
    finally:
        if soffice is not None:
            stop(soffice)
            log.seek(0)
            said = log.read().decode("utf-8", "replace")
            log.close()
            if not passed:
                print("LibreOffice's output:\n" + said)
        stop(xvfb)
        xvfb_log.close()
    print("window: %r%s, screenshot %s" % (want, " after a message box %r" % a.warning if a.warning else "",
                                           a.shot))
    return 0


if __name__ == "__main__":
    sys.exit(main())
