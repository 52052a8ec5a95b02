"""Parses each HTML page named on the command line with html5lib in strict
mode (any parse error is fatal) and prints one line per page that fails."""
import sys

import html5lib

failed = 0
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    try:
        html5lib.HTMLParser(strict=True).parse(data)
    except Exception as e:  # html5lib raises ParseError, with the position in its message
        print(f"{path}: {e}")
        failed += 1
sys.exit(1 if failed else 0)
