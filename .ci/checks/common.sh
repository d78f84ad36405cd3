# Sourced by each release check: its temporary folder, removed however it
# ends; faults recorded as they are found, so that one run names them all;
# and a time limit for every program a check runs.
set -euo pipefail
cd "$(dirname "$0")/../.."

check=$(basename "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/status-feed-$check.XXXXXX")
# The tools' own temporary files go there too: lintian leaves some behind.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
cleanups=()
cleanup() {
    local step
    for step in "${cleanups[@]}"; do
        eval "$step" || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

faults=0
# A fault, named; the check goes on, and fails at its end.
fail() {
    echo "$check: $*" >&2
    faults=$((faults + 1))
}
# The check's verdict: its summary line when it found nothing.
finish() {
    if ((faults > 0)); then
        echo "$check: $faults fault(s)" >&2
        exit 1
    fi
    echo "$check: $*"
}
# A fault that leaves nothing more to check.
give_up() {
    fail "$@"
    finish ""
}

# Every program a check runs, limited in time: one that spins or waits
# fails the check instead of hanging it.
limited() {
    timeout --kill-after=10 "${LIMIT:-120}" "$@"
}

# The flags, whole, on the compile and link lines CMake records for a
# target in a build folder, one word a line.
command_words() {
    cat "$1/CMakeFiles/$2.dir/flags.make" "$1/CMakeFiles/$2.dir/link.txt" 2>/dev/null | tr ' ' '\n'
}
# No flag of a kind (a pattern matched against whole words).
built_without() {
    local dir=$1 target=$2 pattern=$3 found
    found=$(command_words "$dir" "$target" | grep -xE -- "$pattern" || true)
    [[ -z $found ]] || fail "$target ($(basename "$dir")) is built with $(echo $found)"
}

version=$(sed -n 's/^## \([0-9.]*\) (.*/\1/p' CHANGELOG.md | head -n 1)

# The packages a release ships, as built in BUILT (a folder holding the
# default, windows-x86 and linux-aarch64 build folders).
packages_in() {
    local built
    built=$(realpath "$1")
    tgz=$built/default/status-feed-$version-linux-x86_64.tar.gz
    deb=$built/default/status-feed_${version}_amd64.deb
    zip=$built/windows-x86/status-feed-$version-windows-x86.zip
    tgz64=$built/linux-aarch64/status-feed-$version-linux-aarch64.tar.gz
    deb64=$built/linux-aarch64/status-feed_${version}_arm64.deb
    packages=("$tgz" "$deb" "$zip" "$tgz64" "$deb64")
    local package
    for package in "${packages[@]}"; do
        [[ -f $package ]] || give_up "no $package: build the packages first (cpack --preset default, windows-x86, linux-aarch64)"
    done
}
