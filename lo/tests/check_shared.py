#!/usr/bin/env python3
"""fw3.oxt added for every user (unopkg add --shared) to a LibreOffice of
the test's own (the unpacked one with windows, whose shared extensions are
a folder of its own), then a document opened headless by another user, to
whom the unpacked files of the extension belong not (so that its fw3,
unpacked without its mode, runs from a copy), then removed again.

  check_shared.py --program DIR --fw3 FW3 --oxt OXT --work DIR DOC...

As root, the user is nobody; as another user, the user is that user (the
extension then belongs to them, and the copy is not needed).
"""
import argparse
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_extension import (EXTENSION_ID, TIMEOUT, Office, check_sheets, check_text,  # noqa: E402
                             component_temp_files, document, finish)
from check_office import fail, run  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--fw3", required=True)
    parser.add_argument("--oxt", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("documents", nargs="+")
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    unopkg = [os.path.join(a.program, "unopkg.bin")]
    cache = os.path.join(a.program, "..", "share", "uno_packages", "cache")
    if os.path.islink(cache) or not os.path.isdir(cache):
        raise SystemExit("%s is not a folder of this LibreOffice's own" % cache)
    os.umask(0o022)  # as unopkg's script sets it for --shared
    # The component's temporary files, which it removes.
    leftovers = component_temp_files()
    # Left from a run that stopped before its end.
    subprocess.run(unopkg + ["remove", "--shared", EXTENSION_ID], capture_output=True, timeout=TIMEOUT)
    run(unopkg + ["add", "--shared", os.path.abspath(a.oxt)], timeout=TIMEOUT)
    try:
        listed = run(unopkg + ["list", "--shared"], timeout=TIMEOUT).stdout.decode("utf-8", "replace")
        if EXTENSION_ID not in listed:
            fail("unopkg list --shared", "%s is not listed" % EXTENSION_ID)
        # The user's profile, and copies of the documents the user can read.
        office = Office(os.path.join(a.program, "oosplash"), None, os.path.abspath(a.work))
        docs_dir = os.path.join(office.user, "docs")
        os.makedirs(docs_dir)
        paths = []
        for doc in a.documents:
            paths.append(os.path.join(docs_dir, os.path.basename(doc)))
            shutil.copyfile(doc, paths[-1])
            os.chmod(paths[-1], 0o644)
        outputs = tempfile.mkdtemp(prefix="fw3-test-out-")
        atexit.register(shutil.rmtree, outputs, True)
        os.chmod(outputs, 0o777)
        if office.as_user:
            for path in [office.user, docs_dir] + paths:
                os.chown(path, 65534, 65534)
            office.convert_prefix = office.as_user + ["env", "HOME=" + office.env["HOME"]]
        docs = [document(a.fw3, path, a.work) for path in paths]
        check_text(office, outputs, [d for d in docs if not d["tables_only"]], tag="shared")
        check_sheets(office, outputs, [d for d in docs if d["tables_only"]], tag="shared")
    finally:
        run(unopkg + ["remove", "--shared", EXTENSION_ID], timeout=TIMEOUT)
    listed = run(unopkg + ["list", "--shared"], timeout=TIMEOUT).stdout.decode("utf-8", "replace")
    if EXTENSION_ID in listed:
        fail("unopkg list --shared", "%s is still listed after unopkg remove --shared" % EXTENSION_ID)
    return finish(leftovers, "added with --shared: %d documents opened by %s, removed again" %
                  (len(docs), "nobody" if office.as_user else "the user"))


if __name__ == "__main__":
    sys.exit(main())
