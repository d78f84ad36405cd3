# shellcheck shell=bash
# Sourced by each release check's steps (release_checks/steps/, run by
# release_checks/steps.py): its temporary folder, removed however it ends;
# findings recorded, named, as they are found, so that one run names them
# all; a time limit for every program a check runs; and the release's
# facts, as the build wrote them.
set -euo pipefail
cd "$(dirname "$0")/../.."

check=$(basename "$0" .sh)
# Where the findings go, a line each: NAME, a tab, what was seen.
: "${STATUS_FEED_FINDINGS:?run by .ci/release, which reads the findings}"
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
# A finding, by the name its check explains, and what was seen; the check
# goes on.
fail() {
    local name=$1 said
    shift
    said=$*
    printf '%s\t%s\n' "$name" "${said//[$'\n\r\t']/ }" >>"$STATUS_FEED_FINDINGS"
    faults=$((faults + 1))
}
# The check's end: its summary line when it found nothing.
finish() {
    if ((faults > 0)); then
        exit 1
    fi
    echo "$check: $*"
}
# A finding that leaves nothing more to check.
give_up() {
    fail "$@"
    exit 1
}

# Every program a check runs, limited in time: one that spins or waits
# fails the check instead of hanging it.
limited() {
    timeout --kill-after=10 "${LIMIT:-120}" "$@"
}

# A fact of the release, as the build wrote it into its folder DIR
# (release-facts.txt; cmake/ReleaseFacts.cmake).
fact() {
    sed -n "s/^$2=//p" "$1/release-facts.txt"
}

# The release's builds (the package presets of CMakePresets.json), as
# built in BUILT, a folder holding their build folders: release_builds,
# a folder each, with release_presets; and of what they made, packages
# (every one), archives (.tar.gz), debs, zips and images (the container
# image, in BUILT/image), each a whole path.
release_builds_in() {
    local built preset folder
    built=$(realpath "$1")
    release_builds=()
    release_presets=()
    while read -r preset folder; do
        release_presets+=("$preset")
        release_builds+=("$built/$(basename "$folder")")
    done < <(/usr/bin/python3 -m release_model targets)
    ((${#release_builds[@]})) || give_up "CMakePresets.json names no package preset"
    local dir
    for dir in "${release_builds[@]}"; do
        [[ -f $dir/release-facts.txt ]] ||
            give_up "no $dir/release-facts.txt: configure the release's presets first (${release_presets[*]})"
    done
}
packages_in() {
    release_builds_in "$1"
    packages=()
    archives=()
    debs=()
    zips=()
    local dir kind name
    for dir in "${release_builds[@]}"; do
        for kind in archive deb zip; do
            name=$(fact "$dir" $kind)
            [[ -n $name ]] || continue
            [[ -f $dir/$name ]] || give_up "no $dir/$name: build the packages first (cpack --preset for ${release_presets[*]})"
            packages+=("$dir/$name")
            case $kind in
            archive) archives+=("$dir/$name") ;;
            deb) debs+=("$dir/$name") ;;
            zip) zips+=("$dir/$name") ;;
            esac
        done
    done
    # The container image, made from the .tar.gzs (packaging/build-image).
    images=()
    local image
    image=$(realpath "$1")/image
    [[ -f $image/release-facts.txt && -f $image/$(fact "$image" image) ]] ||
        give_up "no container image in $image: build the packages first (packaging/build-packages)"
    images+=("$image/$(fact "$image" image)")
    packages+=("${images[@]}")
    # Their bills of materials (packaging/build-packages, build-image).
    sboms=()
    for dir in "${release_builds[@]}" "$image"; do
        for name in $(fact "$dir" sboms); do
            [[ -f $dir/$name ]] || give_up "no $dir/$name: build the packages first (packaging/build-packages)"
            sboms+=("$dir/$name")
        done
    done
}
