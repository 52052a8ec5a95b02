# Shared helpers for the project's scripts.
# need_packages PKG...: installs the Debian packages that are not installed yet.
need_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if [ -z "${FW3_APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq
        export FW3_APT_UPDATED=1
    fi
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The packages every build needs.
FW3_BASE_PACKAGES=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
                   nlohmann-json3-dev tidy libcpp-httplib-dev)

# Parallel build and test jobs: FW3_JOBS, or one per core.
jobs() { echo "${FW3_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
