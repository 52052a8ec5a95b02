# For the tests written in shell, sourced: a test that needs a program
# which is not installed skips, with the reason told as GoogleTest tells it
# (scripts/test.sh names skipped tests with their reasons), and the exit
# status CTest knows as a skip (SKIP_RETURN_CODE 77).
#   require_command COMMAND DEBIAN-PACKAGE TEST-NAME
require_command() {
    command -v "$1" >/dev/null && return 0
    echo "$(basename "$0"): Skipped"
    echo "$1 is not installed (Debian: $2)"
    echo "[  SKIPPED ] $3"
    exit 77
}
