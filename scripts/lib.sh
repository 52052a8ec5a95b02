# Shared helpers for the project's scripts.
#
# need_packages PKG...      installs the Debian packages that are not installed yet
# need_architecture ARCH    adds a foreign dpkg architecture (i386 for wine32)
#
# Both need root. As root they act; as another user they ask sudo, after a
# line saying what for; a user who can use neither gets one line naming what
# to install and how, and the script stops with FW3_EXIT_PACKAGES. With
# everything in place neither asks anything.
#
# A script names its packages in one need_packages call, before its real
# work (after need_architecture where it needs one): scripts/test.sh reads
# every phase that way first (FW3_LIST_PACKAGES, below), so that all that is
# missing is installed at once, or named on one line, before anything runs.

FW3_EXIT_PACKAGES=3

# How root's commands are run here: "" as root, "sudo" where sudo can be
# used, and "none" where it cannot.
fw3_root_command() {
    if [ "$(id -u)" -eq 0 ]; then
        echo ""
    elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
        echo "sudo"
    else
        echo "none"
    fi
}

# The line for a user who can be neither root nor use sudo, then the stop.
fw3_cannot_install() {
    local arch=$1; shift
    local steps=""
    [ -n "$arch" ] && steps="dpkg --add-architecture $arch && "
    echo "$(basename "$0"): missing Debian packages: $*; as root run: ${steps}apt-get update && apt-get install -y --no-install-recommends $*" >&2
    exit "$FW3_EXIT_PACKAGES"
}

# Runs a command as root: directly, or with sudo (the caller has said why).
fw3_as_root() {
    if [ -z "$(fw3_root_command)" ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Says what is done as root, and that sudo will be asked when it will.
fw3_say_root() {
    if [ "$(fw3_root_command)" = sudo ]; then
        echo "$*; this needs root: asking sudo" >&2
    else
        echo "$*" >&2
    fi
}

fw3_missing_packages() {
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
    done
}

need_architecture() {
    local arch=$1
    dpkg --print-foreign-architectures | grep -qx "$arch" && return 0
    if [ -n "${FW3_LIST_PACKAGES:-}" ]; then
        echo "architecture $arch" >>"$FW3_LIST_PACKAGES"
        return 0
    fi
    if [ "$(fw3_root_command)" = none ]; then
        # The packages of that architecture come with it: named together.
        FW3_PENDING_ARCH=$arch
        return 0
    fi
    fw3_say_root "adding the $arch architecture"
    fw3_as_root dpkg --add-architecture "$arch"
    # Its packages are known only once the lists are read again.
    unset FW3_APT_UPDATED
}

need_packages() {
    local missing
    mapfile -t missing < <(fw3_missing_packages "$@")
    if [ -n "${FW3_LIST_PACKAGES:-}" ]; then
        [ ${#missing[@]} -eq 0 ] || printf 'package %s\n' "${missing[@]}" >>"$FW3_LIST_PACKAGES"
        # The script's packages are known: the rest of it is not for now.
        exit 0
    fi
    [ ${#missing[@]} -eq 0 ] && [ -z "${FW3_PENDING_ARCH:-}" ] && return 0
    if [ "$(fw3_root_command)" = none ]; then
        fw3_cannot_install "${FW3_PENDING_ARCH:-}" "${missing[@]}"
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    fw3_say_root "installing ${#missing[@]} Debian package(s): ${missing[*]}"
    if [ -z "${FW3_APT_UPDATED:-}" ]; then
        fw3_as_root apt-get update -qq
        export FW3_APT_UPDATED=1
    fi
    local log
    log=$(mktemp)
    if ! fw3_as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "$(basename "$0"): apt-get install failed" >&2
        exit "$FW3_EXIT_PACKAGES"
    fi
    rm -f "$log"
}

# The packages every build needs.
FW3_BASE_PACKAGES=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
                   nlohmann-json3-dev tidy libcpp-httplib-dev)
# The libraries of the office formats (fw3 odt, ods, xlsx).
FW3_BASE_PACKAGES+=(librevenge-dev libodfgen-dev libminizip-dev libxlsxwriter-dev)

# Parallel build and test jobs: FW3_JOBS, or one per core.
jobs() { echo "${FW3_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# A phase's words for the summary line scripts/test.sh prints (the phase's
# own output goes to its log).
summary() { echo "@summary $*"; }

# ctest with the phase's usual options; each skipped test is named in the
# phase's summary with its reason (GoogleTest's message after "Skipped").
run_ctest() {
    local build=$1; shift
    local status=0
    ctest --test-dir "$build" --output-on-failure -j "$(jobs)" "$@" || status=$?
    local skipped
    skipped=$(fw3_skipped_tests "$build")
    [ -z "$skipped" ] || summary "skipped: $skipped"
    return "$status"
}

# The skipped tests of ctest's last run in BUILD, "name (reason)" each,
# from the log ctest keeps of every test's output.
fw3_skipped_tests() {
    local log="$1/Testing/Temporary/LastTest.log"
    [ -f "$log" ] || return 0
    awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; skipped = 0 }
        /: Skipped$/ { getline; reason = $0 }
        /^\[  SKIPPED \] [A-Za-z_]/ { skipped = 1 }
        /^<end of output>$/ && skipped { print name " (" (reason == "" ? "no reason given" : reason) ")"; skipped = 0 }
    ' "$log" | sort -u | paste -sd '\t' | sed 's/\t/; /g'
}

# cmake --build that fails on a compiler warning: the build is warnings-free
# with each compiler the phases use.
build_without_warnings() {
    local build=$1; shift
    local out status=0
    out=$(mktemp)
    cmake --build "$build" -j "$(jobs)" "$@" >"$out" 2>&1 || status=$?
    cat "$out"
    if [ "$status" -eq 0 ] && grep -q "warning:" "$out"; then
        echo "the build of $build has warnings:"
        grep -A3 "warning:" "$out"
        status=1
    fi
    rm -f "$out"
    return "$status"
}
