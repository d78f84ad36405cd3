#!/usr/bin/env bash
# The container image as its users meet it, run by the README's and
# RELEASING's commands as written where they give one (what it holds is
# image-layout's): loaded and run under podman with an OCI runtime, its
# output exact into a pipe, a file and the container's log; as the
# container's first process it stops when told (podman stop, Ctrl-C on
# podman run -it, SIGINT, SIGHUP, SIGQUIT) with the status a shell shows
# for the signal, and ends quietly when the reader of its pipe goes; the
# capped and log-less runs keep their logs so; the arm images, under qemu
# named (this machine may have no handler for them), write exact passes;
# the example Kubernetes manifest runs as pods whose logs are exact passes
# and comes down in seconds; and both publish steps, tried against a
# registry started here, give back every platform's image, which runs.
# Needs the packages and the image built (packaging/build-packages) and
# root, for podman. Its containers, images,
# registry and podman's storage are its own, in its folder, with the
# settings this kind of machine needs (runc, cgroupfs, the open-file
# limit) in a containers.conf of its own; logs are capped; nothing is left
# running or stored.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=60
# Given: built, the folder of build folders; image, the archive, in
# image_dir; its reference and version; passed, a pass as the program
# writes it; registry_port, a free port; arm_platforms and arm_emulators,
# each arm image's platform and emulator; limits, the README's lines of
# podman's configuration, which every run here takes; and the documents'
# commands,
# each by its name (load, piped, capped, unlogged, stop, play, down,
# publish_readme, publish_releasing), and the README's policy.json and
# registries.d file for the signed image (policy, lookaside).
: "${built:?}" "${image:?}" "${image_dir:?}" "${reference:?}" "${version:?}" "${passed:?}" \
    "${registry_port:?}" "${load:?}" "${piped:?}" "${capped:?}" "${unlogged:?}" "${stop:?}" \
    "${play:?}" "${down:?}" "${publish_readme:?}" "${publish_releasing:?}" "${policy:?}" \
    "${lookaside:?}"
declare -a arm_platforms arm_emulators limits  # given as they are, maybe empty
reference=localhost/$reference
pass=$passed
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

# What it holds is image-layout's; here, skopeo reads it as a registry
# client does (its index, for the publish step's comparison).
limited skopeo inspect --raw "oci-archive:$image" >"$work/index.json" 2>"$work/skopeo.err" ||
    fail image-unreadable "skopeo cannot read $(basename "$image"): $(head -c 300 "$work/skopeo.err")"

if [[ $(id -u) != 0 ]]; then
    give_up image-not-run "$(basename "$image"): podman needs root here"
fi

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
source packaging/containers.sh
podman_folder=$(mktemp -d /tmp/status-feed-podman.XXXXXX)
private_containers "$podman_folder" 'log_driver = "k8s-file"' 'log_size_max = 16777216' "${limits[@]}"
cleanups+=("limited podman rm --all --force --time 0 >/dev/null 2>&1"
    "limited podman pod rm --all --force --time 0 >/dev/null 2>&1"
    "limited podman rmi --all --force >/dev/null 2>&1" "rm -rf '$podman_folder'")

loaded=$(as_written "$image_dir" "$load" 2>&1) || give_up image-load-fails "the README's $load fails: ${loaded: -300}"
[[ $(tail -n 1 <<<"$loaded") == "Loaded image: $reference" ]] ||
    fail image-load-fails "the README's $load says '$(tail -n 1 <<<"$loaded")', not that it loaded $reference"

# Into a pipe, its output handed straight on (passthrough, not through
# podman's log): exact, and when the reader goes it ends quietly, with
# SIGPIPE's status, and is gone.
got=$(first_100 podman run --rm --name piped --log-driver passthrough "$reference")
[[ $got == "$expected" ]] || fail image-output-wrong "into a pipe it does not write 100 exact passes"
# The README's look into it: two passes, then the reader goes and it ends
# quietly, by SIGPIPE.
status=0
as_written "$work" "$piped" >"$work/piped" 2>"$work/gone.err" || status=$?
cmp -s "$work/piped" <(passes 2) || fail image-output-wrong "the README's $piped does not write two passes"
[[ $status == 141 && ! -s $work/gone.err ]] ||
    fail image-pipe-ending-wrong "the README's $piped: status $status (not 141), saying $(head -c 200 "$work/gone.err")"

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
# Stopped while it writes into its log, or a file: the status of the
# signal, at once; what is there is only passes, the last one perhaps cut.
answered image-run-fails podman run --detach --name logged "$reference" || true
log_holds_100 logged || fail image-output-wrong "its log does not hold 100 exact passes"
start=$(date +%s%N)
answered image-stop-wrong podman stop --time 2 logged || true
took=$((($(date +%s%N) - start) / 1000000))
log_only_passes logged || fail image-output-wrong "once stopped, its log holds other than passes"
status=$(ends_by logged)
[[ $status == 143 ]] || fail image-stop-wrong "podman stop ends it with status $status, not 143 (137: killed after 2 s)"
echo "$check: podman stop took $took ms"
# The stop look must fail on a container that does not stop when told.
answered image-run-fails podman run --detach --name deaf --stop-signal SIGWINCH "$reference" || true
answered image-look-unproven podman stop --time 1 deaf || true
[[ $(ends_by deaf) == 137 ]] || fail image-look-unproven "a container that ignores its stop signal does not end with 137"
for row in INT=130 HUP=129 QUIT=131 TERM=143; do
    name=signal-${row%=*}
    answered image-run-fails podman run --detach --name "$name" "$reference" || continue
    started_writing "$name" || fail image-signal-ending-wrong "SIG${row%=*}: it writes nothing"
    answered image-signal-ending-wrong podman kill --signal "${row%=*}" "$name" || true
    status=$(ends_by "$name")
    [[ $status == "${row#*=}" ]] || fail image-signal-ending-wrong "SIG${row%=*} ends it with status $status, not ${row#*=}"
done
# The README's runs: a log capped at 10 MB stays so, and no log at all,
# each stopped and removed by its own line. The capped one is watched
# until it has started again from nothing at least once (its size fell),
# every size seen within the cap.
name=$(sed -n 's/.*--name \([^ ]*\) .*/\1/p' <<<"$capped")
stopped_by_readme() {
    as_written "$work" "$stop" >/dev/null 2>&1 || fail image-documented-command-fails "the README's $stop fails after $1"
    ! limited podman container exists "$name" || fail image-documented-command-fails "the README's $stop leaves $name after $1"
}
as_written "$work" "$capped" >/dev/null 2>&1 || fail image-documented-command-fails "the README's $capped fails"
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
as_written "$work" "$unlogged" >/dev/null 2>&1 || fail image-documented-command-fails "the README's $unlogged fails"
started=$(limited podman inspect --format '{{.State.Running}}' "$name") || true
[[ $started == true ]] || fail image-documented-command-fails "the README's $unlogged is not running"
limited podman logs "$name" >/dev/null 2>&1 && fail image-documented-command-fails "the README's $unlogged keeps a log"
stopped_by_readme "$unlogged"

limited podman run --rm --name filed --log-driver passthrough "$reference" >"$work/file" 2>&1 &
within_a_minute test -s "$work/file" || true
limited podman stop --time 2 filed >/dev/null 2>&1 || true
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
    as_written "$PWD" "$down" >/dev/null || fail image-documented-command-fails "the README's $down fails"
    as_written "$PWD" "$play" >"$work/kube.log" 2>&1 || fail image-documented-command-fails "the README's $play fails, played again"
    for name in $(pods_of); do
        started_writing "$name" || fail image-pods-wrong "$manifest, played again: $name writes nothing"
    done
    start=$(date +%s)
    as_written "$PWD" "$down" >/dev/null || fail image-documented-command-fails "the README's $down fails"
    took=$(($(date +%s) - start))
    ((took < 25)) || fail image-pods-wrong "$manifest took $took s to come down, as long as the grace period (30 s)"
    echo "$check: $manifest's three running pods came down in $took s"
else
    fail image-documented-command-fails "the README's $play fails: $(tail -n 3 "$work/kube.log")"
fi

# The publish step, RELEASING's (run where it is run, at the top of the
# clone that built BUILT, the example's version the release's) and the
# README's, each to a registry started here, taken as the reader's
# REGISTRY, whose certificate the commands trust (SSL_CERT_FILE, which
# podman and skopeo read); pulled back, the image runs.
registry=127.0.0.1:$registry_port
cat >"$work/registry.yml" <<EOF
version: 0.1
log:
  level: error
storage:
  filesystem:
    rootdirectory: $work/registry
http:
  addr: $registry
  tls:
    certificate: $work/registry.crt
    key: $work/registry.key
EOF
limited openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/registry.key" -out "$work/registry.crt" 2>/dev/null ||
    fail registry-unmade "no certificate for the registry could be made"
export SSL_CERT_FILE=$work/registry.crt
docker-registry serve "$work/registry.yml" >"$work/registry.log" 2>&1 &
registry_pid=$!
cleanups+=("kill $registry_pid 2>/dev/null; wait $registry_pid 2>/dev/null")
for _ in $(seq 50); do
    curl -fs --cacert "$work/registry.crt" "https://$registry/v2/" >/dev/null && break
    sleep 0.1
done
name=$registry/status-feed:$version

# The image is published signed, by a key made here in a keyring of its
# own; podman and skopeo read the README's policy.json and registries.d
# file (the registry this one, the signatures a folder here, the key this
# key's) from a home of their own, as a user's own would be read.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
cleanups+=("gpgconf --kill all")
keys=()
for who in release other; do
    limited gpg --batch --pinentry-mode loopback --passphrase '' --quick-gen-key \
        "$who <$who@example.org>" ed25519 sign 1d 2>/dev/null ||
        fail image-signature-wrong "no key could be made to sign with"
    keys+=("$(gpg --batch --with-colons --list-keys "$who@example.org" 2>/dev/null | awk -F: '/^fpr/ {print $10; exit}')")
done
gpg --batch --export "${keys[0]}" >"$work/release-key.pgp" 2>/dev/null
signed_home=$work/home
mkdir -p "$signed_home/.config/containers/registries.d"
sed "s|REGISTRY|$registry|g; s|/etc/containers/status-feed-release-key.pgp|$work/release-key.pgp|g" \
    <<<"$policy" >"$signed_home/.config/containers/policy.json"
sed "s|REGISTRY|$registry|g; s|SIGNATURES|file://$work/signatures|g" <<<"$lookaside" \
    >"$signed_home/.config/containers/registries.d/status-feed.yaml"
signed() {
    HOME=$signed_home "$@"
}
published() {
    limited skopeo inspect --raw "docker://$name" >"$work/pushed.json" 2>"$work/skopeo.err" ||
        { fail image-publish-wrong "$1: the pushed image cannot be read back: $(head -c 300 "$work/skopeo.err")"; return; }
    cmp -s "$work/index.json" "$work/pushed.json" ||
        fail image-publish-wrong "$1: the registry holds another index than the archive's (every platform's)"
}
publish=$(sed -E "s/[0-9]+\.[0-9]+\.[0-9]+/$version/g; s/REGISTRY/$registry/g; s/FINGERPRINT/${keys[0]}/g" \
    <<<"$publish_releasing")
if signed as_written "$(dirname "$built")" "$publish" >"$work/copy.log" 2>&1; then
    published "RELEASING's $publish"
    got=$(signed first_100 podman run --rm --log-driver passthrough "$name")
    [[ $got == "$expected" ]] || fail image-publish-wrong "pulled back from the registry under the README's policy, it does not write 100 exact passes"
else
    fail image-documented-command-fails "RELEASING's $publish fails: $(tail -n 3 "$work/copy.log")"
fi
# Under the README's policy podman refuses an image pushed unsigned, and
# one signed by another key: this machine's platform's, as a Docker
# manifest, so that neither is a manifest of the release's index, which
# a signature by another key would spoil.
for how in unsigned other; do
    sign=()
    [[ $how == other ]] && sign=(--sign-by "${keys[1]}")
    signed limited skopeo copy --quiet --format v2s2 "${sign[@]}" "oci-archive:$image" \
        "docker://$registry/status-feed:$how" \
        >"$work/copy.log" 2>&1 || { fail image-signature-wrong "the $how image cannot be pushed: $(tail -n 1 "$work/copy.log")"; continue; }
    if signed limited podman pull --quiet "$registry/status-feed:$how" >"$work/pull.log" 2>&1; then
        fail image-signature-wrong "podman takes the $how image under the README's policy"
        limited podman rmi --force "$registry/status-feed:$how" >/dev/null 2>&1 || true
    fi
done
signed limited podman pull --quiet "$name" >"$work/pull.log" 2>&1 ||
    fail image-signature-wrong "podman refuses the signed image under the README's policy: $(tail -n 1 "$work/pull.log")"
publish=${publish_readme//REGISTRY/$registry}
if as_written "$image_dir" "$publish" >"$work/copy.log" 2>&1; then
    published "the README's $publish"
else
    fail image-documented-command-fails "the README's $publish fails: $(tail -n 3 "$work/copy.log")"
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
finish "the image runs exact, stops when told, plays as pods and publishes, by the documents' commands"
