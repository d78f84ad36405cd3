#!/usr/bin/env bash
# The container image as its users meet it, run by the README's commands
# as written where they give one (what it holds is image-layout's):
# loaded by the README's line and run under podman with an OCI runtime,
# its output exact into a file; as the container's first process it stops
# when told (podman stop while it writes into a file, Ctrl-C on podman
# run -it) with the status a shell shows for the signal; the arm images,
# under qemu named (this machine may have no handler for them), write
# exact passes and stop so too. (Its other runs: image-signals.sh, a pipe,
# its log and the other signals; image-logs.sh, the README's logged runs;
# image-pods.sh, the example manifest; image-publish.sh, publishing.)
# Needs the packages and the image built (packaging/build-packages) and
# root, for podman. Its containers, images and podman's storage are its
# own (podman.sh), with the settings this kind of machine needs (runc,
# cgroupfs, the open-file limit); logs are capped; nothing is left
# running or stored.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=60
# Given: image, the archive, in image_dir; reference, its name in podman's
# storage (the README's); passed, a pass as the program writes it;
# arm_platforms and arm_emulators, each arm image's platform and emulator;
# limits, the README's lines of podman's configuration, which every run
# here takes; and the README's load.
: "${image:?}" "${image_dir:?}" "${reference:?}" "${passed:?}" "${load:?}"
declare -a arm_platforms arm_emulators  # given as they are, maybe empty
# shellcheck source=release_checks/steps/podman.sh
source "$(dirname "$0")/podman.sh"
own_podman

loaded=$(as_written "$image_dir" "$load" 2>&1) || give_up image-load-fails "the README's $load fails: ${loaded: -300}"
[[ $(tail -n 1 <<<"$loaded") == "Loaded image: $reference" ]] ||
    fail image-load-fails "the README's $load says '$(tail -n 1 <<<"$loaded")', not that it loaded $reference"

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

# The arm images, each pulled for its platform and run by its emulator,
# named: the machine may have no handler for its programs. Last, since
# each pull gives the loaded image's name to the platform it pulled.
for i in "${!arm_platforms[@]}"; do
    platform=${arm_platforms[i]}
    emulator=("${arm_emulators[i]}")
    IFS=/ read -r _ arch variant <<<"$platform"
    # What podman warns of goes apart from the image's id it answers.
    id=$(limited podman pull --quiet --arch "$arch" ${variant:+--variant "$variant"} "oci-archive:$image" \
        2>"$work/pull.err") ||
        { fail image-platform-wrong "podman cannot pull $platform from $(basename "$image"): $(head -c 300 "$work/pull.err")"; continue; }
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

none_left
finish_quietly
