# shellcheck shell=bash disable=SC2154  # work: common.sh's, sourced first
# Sourced by the image's steps (image.sh, image-signals.sh,
# image-publish.sh), after common.sh: podman's settings and storage, the
# step's own, and the looks at what a container writes and how it ends.
# Wants passed, a pass as the program writes it, and limits, the README's
# lines of podman's configuration, which every run here takes.
# shellcheck source=packaging/containers.sh
source packaging/containers.sh
declare -a limits  # given as they are, maybe empty
pass=${passed:?}

passes() {
    local i
    for ((i = 0; i < $1; i++)); do printf '%s' "$pass"; done
}
expected=$(passes 100 | sha256sum)
# The first 100 passes' worth of what a command writes, hashed; how it ends
# is not looked at here (the reader going ends it).
first_100() {
    { limited "$@" 2>/dev/null || true; } | head -c $((100 * ${#pass})) | sha256sum
}
# A container's log, from its first whole pass: a capped log is cut short
# from its start, at a line.
log_of() {
    { limited podman logs "$1" 2>/dev/null || true; } | sed '1,/^$/d' || true
}
# A command the README (or RELEASING) gives, as written, run by bash in
# the folder given.
as_written() {
    (cd "$1" && limited bash -o pipefail -c "$2")
}
# The README's COMMAND, run as written in FOLDER (WHEN: after what);
# when it fails, a finding with its status and the end of what it said.
as_documented() {
    local folder=$1 command=$2 when=${3:-} status=0
    as_written "$folder" "$command" >"$work/documented.out" 2>&1 || status=$?
    ((status == 0)) || fail image-documented-command-fails \
        "the README's $command fails${when:+ $when} with status $status: $(tail -c 300 "$work/documented.out")"
    return "$status"
}
log_100() {
    log_of "$1" | head -c $((100 * ${#pass})) | sha256sum
}
# Whether the command succeeds within a minute, tried every 0.2 s.
within_a_minute() {
    local tries
    for ((tries = 0; tries < 300; tries++)); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
# Whether a running container's log holds 100 exact passes: waited for, and
# then read with the container paused. A capped log starts again from
# nothing when it is full, some 15 times a second, so it is read frozen;
# a pause that comes just after a new start leaves it too short, and the
# wait goes on. A program that writes other than passes never gets there.
frozen_log_holds_100() {
    local got
    [[ $(log_100 "$1") == "$expected" ]] || return 1
    limited podman pause "$1" >/dev/null 2>&1 || return 1
    got=$(log_100 "$1")
    limited podman unpause "$1" >/dev/null 2>&1 || return 1
    [[ $got == "$expected" ]]
}
log_holds_100() {
    within_a_minute frozen_log_holds_100 "$1"
}
# Waits, for up to a minute, until a running container has begun to write
# into its log: then its handlers are in place, however loaded the machine.
has_written() {
    [[ -n $(limited podman logs "$1" 2>/dev/null | head -c 1) ]]
}
started_writing() {
    within_a_minute has_written "$1"
}
# Whether a stopped container's log, however much of it a restart left,
# is passes and nothing else: no closing text after the last.
log_only_passes() {
    local size
    limited podman logs "$1" >"$work/stopped.log" 2>/dev/null || return 1
    sed '1,/^$/d' "$work/stopped.log" >"$work/stopped.passes"
    size=$(stat -c %s "$work/stopped.passes")
    cmp -s "$work/stopped.passes" <(passes $((size / ${#pass} + 1)) | head -c "$size")
}

# How a detached container ended; then it is removed.
ends_by() {
    local name=$1 status
    status=$(LIMIT=10 limited podman wait "$name" 2>"$work/wait.err") ||
        status="none (podman wait: $(head -c 200 "$work/wait.err"); $(LIMIT=10 limited podman inspect \
            --format 'state {{.State.Status}}, pid {{.State.Pid}}' "$name" 2>&1 | head -c 200))"
    limited podman rm --force --time 0 "$name" >/dev/null 2>&1 || true
    echo "$status"
}
# A podman call whose failure changes the verdict: on failure, the finding
# NAME with the call's status and what it said.
answered() {
    local name=$1 status=0
    shift
    limited "$@" >/dev/null 2>"$work/answer.err" || status=$?
    ((status == 0)) || fail "$name" "$* failed with status $status: $(head -c 300 "$work/answer.err")"
    return "$status"
}

# podman's settings and storage: the check's own (packaging/containers.sh,
# as the image is built). Logs capped at 16 MiB: a capped log starts
# again from nothing when it is full, some 15 times a second here, and
# one cut off just before its container stopped would hold less than the
# 100 passes looked at (at 1 MiB, one run in five).
# Its folder has a short path of its own, whatever TMPDIR: where the path
# is long (77 characters here), the cleanup that conmon runs when a
# container's process ends does not finish, the container stays "stopped"
# with its status recorded, and podman wait waits on; podman stop, which
# cleans up itself, still works.
# Not root, podman cannot run the step's containers here: the step gives up.
own_podman() {
    [[ $(id -u) == 0 ]] || give_up image-not-run "podman needs root here"
    podman_folder=$(mktemp -d /tmp/status-feed-podman.XXXXXX)
    private_containers "$podman_folder" 'log_driver = "k8s-file"' 'log_size_max = 16777216' "${limits[@]}"
    cleanups+=("limited podman rm --all --force --time 0 >/dev/null 2>&1"
        "limited podman pod rm --all --force --time 0 >/dev/null 2>&1"
        "limited podman rmi --all --force >/dev/null 2>&1" "rm -rf '$podman_folder'")
}

# Storage of the step's own with the image in it: LOAD puts it there as
# the step's reference. One that does not load leaves nothing to look at.
own_podman_loaded() {
    own_podman
    answered image-load-fails "${load[@]}" || exit 1
}

# Whether the step's runs left no container behind.
none_left() {
    local left
    left=$(limited podman ps --all --quiet | wc -l)
    ((left == 0)) || fail containers-left "$left containers are left after the runs"
}
