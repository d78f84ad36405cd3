#!/usr/bin/env bash
# The container image as its users meet it, run by the README's commands
# as written where they give one (what it holds is image-layout's):
# loaded and run under podman with an OCI runtime, its output exact into a
# file; as the container's first process it stops when told (podman stop
# while it writes into a file, Ctrl-C on podman run -it) with the status a
# shell shows for the signal (a pipe, its log and the other signals are
# image-signals.sh's); the capped and log-less runs keep their logs so;
# the arm images, under qemu named (this machine may have no handler for
# them), write exact passes; and the example Kubernetes manifest runs as
# pods whose logs are exact passes and comes down in seconds. (Publishing
# is image-publish.sh's.)
# Needs the packages and the image built (packaging/build-packages) and
# root, for podman. Its containers, images and podman's storage are its
# own (podman.sh), with the settings this kind of machine needs (runc,
# cgroupfs, the open-file limit); logs are capped; nothing is left
# running or stored.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=60
# Given: image, the archive, in image_dir; its reference; passed, a pass as the program
# writes it; arm_platforms and arm_emulators, each arm image's platform
# and emulator; limits, the README's lines of podman's configuration,
# which every run here takes; and the README's commands, each by its name
# (load, piped, capped, unlogged, stop, play, down).
: "${image:?}" "${image_dir:?}" "${reference:?}" "${passed:?}" "${load:?}" "${piped:?}" \
    "${capped:?}" "${unlogged:?}" "${stop:?}" "${play:?}" "${down:?}"
declare -a arm_platforms arm_emulators  # given as they are, maybe empty
# shellcheck source=release_checks/steps/podman.sh
source "$(dirname "$0")/podman.sh"
reference=localhost/$reference
if [[ $(id -u) != 0 ]]; then
    give_up image-not-run "$(basename "$image"): podman needs root here"
fi

own_podman

loaded=$(as_written "$image_dir" "$load" 2>&1) || give_up image-load-fails "the README's $load fails: ${loaded: -300}"
[[ $(tail -n 1 <<<"$loaded") == "Loaded image: $reference" ]] ||
    fail image-load-fails "the README's $load says '$(tail -n 1 <<<"$loaded")', not that it loaded $reference"

# The README's runs: a log capped at 10 MB stays so, and no log at all,
# each stopped and removed by its own line. The capped one is watched
# until it has started again from nothing at least once (its size fell),
# every size seen within the cap.
name=$(sed -n 's/.*--name \([^ ]*\) .*/\1/p' <<<"$capped")
stopped_by_readme() {
    as_documented "$work" "$stop" "after $1" || true
    ! limited podman container exists "$name" || fail image-documented-command-fails "the README's $stop leaves $name after $1"
}
as_documented "$work" "$capped" || true
log=$(limited podman inspect --format '{{.HostConfig.LogConfig.Path}}' "$name" 2>/dev/null) || true
largest=0 restarted=0
for ((tries = 0; tries < 3000 && !restarted; tries++)); do
    size=$(stat -c %s "$log" 2>/dev/null || echo 0)
    ((size < largest)) && restarted=1
    ((size > largest)) && largest=$size
    sleep 0.01
done
((largest <= 10 * 1024 * 1024)) || fail image-log-unbounded "--log-opt max-size=10mb leaves a log of $largest bytes"
((restarted)) || fail image-log-unbounded "--log-opt max-size=10mb: the log never started again (at most $largest bytes)"
stopped_by_readme "$capped"
as_documented "$work" "$unlogged" || true
started=$(limited podman inspect --format '{{.State.Running}}' "$name") || true
[[ $started == true ]] || fail image-documented-command-fails "the README's $unlogged is not running"
limited podman logs "$name" >/dev/null 2>&1 && fail image-documented-command-fails "the README's $unlogged keeps a log"
stopped_by_readme "$unlogged"

limited podman run --rm --name filed --log-driver passthrough "$reference" >"$work/file" 2>&1 &
within_a_minute test -s "$work/file" || true
answered image-stop-wrong podman stop --time 2 filed || true
status=0
wait $! || status=$?
[[ $status == 143 ]] || fail image-stop-wrong "stopped while writing into a file: podman run ends with $status, not 143"
size=$(stat -c %s "$work/file")
cut=$((size % ${#pass}))
if ((size == 0)) || ! cmp -s "$work/file" <(passes $((size / ${#pass} + 1)) | head -c "$size"); then
    fail image-output-wrong "the file holds other than passes ($size bytes)"
fi
echo "$check: into a file before podman stop: $((size / ${#pass})) passes and $cut bytes"

# Ctrl-C on a terminal of its own.
status=0
limited release_checks/steps/image_terminal.py "${pass%%$'\n'*}" podman run -it --rm --name typed \
    "$reference" 2>"$work/terminal.err" || status=$?
[[ $status == 130 ]] ||
    fail image-signal-ending-wrong "Ctrl-C on podman run -it: status $status, not 130 $(head -c 300 "$work/terminal.err")"

# The example manifest: three pods, each container stopped at once, whose
# logs are exact passes; played again, taken down in seconds, not the
# grace period.
manifest=${play##* }
pods_of() {
    limited podman ps --all --format '{{.Names}}' | grep -- '-status-feed$' || true
}
if as_written "$PWD" "$play" >"$work/kube.log" 2>&1; then
    containers=$(pods_of)
    [[ $(wc -w <<<"$containers") == 3 ]] || fail image-pods-wrong "$manifest runs $(wc -w <<<"$containers") containers, not 3"
    for name in $containers; do
        log_holds_100 "$name" || fail image-pods-wrong "$manifest: $name's log does not hold 100 exact passes"
        answered image-pods-wrong podman stop --time 2 "$name" || true
        status=$(limited podman inspect --format '{{.State.ExitCode}}' "$name") || true
        [[ $status == 143 ]] || fail image-pods-wrong "$manifest: $name stopped with status $status, not 143"
        log_only_passes "$name" || fail image-pods-wrong "$manifest: once stopped, $name's log holds other than passes"
    done
    as_documented "$PWD" "$down" || true
    as_documented "$PWD" "$play" "played again" || true
    for name in $(pods_of); do
        started_writing "$name" || fail image-pods-wrong "$manifest, played again: $name writes nothing"
    done
    start=$(date +%s)
    as_documented "$PWD" "$down" || true
    took=$(($(date +%s) - start))
    ((took < 25)) || fail image-pods-wrong "$manifest took $took s to come down, as long as the grace period (30 s)"
    echo "$check: $manifest's three running pods came down in $took s"
else
    fail image-documented-command-fails "the README's $play fails: $(tail -n 3 "$work/kube.log")"
fi

# The arm images, each pulled for its platform and run by its emulator,
# named: the machine may have no handler for its programs. Last, since
# each pull gives the loaded image's name to the platform it pulled.
for i in "${!arm_platforms[@]}"; do
    platform=${arm_platforms[i]}
    emulator=("${arm_emulators[i]}")
    IFS=/ read -r _ arch variant <<<"$platform"
    id=$(limited podman pull --quiet --arch "$arch" ${variant:+--variant "$variant"} "oci-archive:$image" 2>&1) ||
        { fail image-platform-wrong "podman cannot pull $platform from $(basename "$image"): $id"; continue; }
    [[ $(limited podman image inspect --format '{{.Architecture}}' "$id") == "$arch" ]] ||
        fail image-platform-wrong "podman pulled another platform than $platform"
    got=$(first_100 podman run --rm --log-driver passthrough --volume "${emulator[0]}:/emulator:ro" \
        --entrypoint /emulator "$id" /status-feed)
    [[ $got == "$expected" ]] || fail image-platform-wrong "the $platform image under $(basename "${emulator[0]}") does not write 100 exact passes"
    # qemu, its first process, hands podman stop's SIGTERM on to the program.
    answered image-platform-wrong podman run --detach --name "stopped-$arch" \
        --volume "${emulator[0]}:/emulator:ro" --entrypoint /emulator "$id" /status-feed || true
    started_writing "stopped-$arch" || fail image-platform-wrong "the $platform image under $(basename "${emulator[0]}") writes nothing"
    answered image-platform-wrong podman stop --time 2 "stopped-$arch" || true
    status=$(ends_by "stopped-$arch")
    [[ $status == 143 ]] || fail image-platform-wrong "the $platform image under $(basename "${emulator[0]}"): podman stop gives $status, not 143"
done

left=$(limited podman ps --all --quiet | wc -l)
((left == 0)) || fail containers-left "$left containers are left after the runs"
finish_quietly
