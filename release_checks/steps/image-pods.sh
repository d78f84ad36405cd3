#!/usr/bin/env bash
# The example manifest, by the README's kube play and kube down lines:
# three pods whose containers' logs are exact passes, each stopped at
# once with SIGTERM's status; played again, they come down in seconds,
# not the grace period. Run on the release's image by the image check and
# on images of their own by the self-test's rows.
# Needs root, for podman; its storage is its own.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=release_checks/steps/podman.sh
source "$(dirname "$0")/podman.sh"
export LIMIT=60
# Given: load, the command that puts the image into podman's storage as
# reference (the README's name, which the manifest runs); passed, a pass
# as the program writes it; limits, the README's lines of podman's
# configuration; the README's play and down lines, run at the top of the
# tree, where the manifest is; and grace, the seconds the manifest gives
# its pods to end.
: "${load[0]:?}" "${reference:?}" "${passed:?}" "${play:?}" "${down:?}" "${grace:?}"
own_podman_loaded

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
    ((took < grace - 5)) || fail image-pods-wrong "$manifest took $took s to come down, about its grace period ($grace s)"
    echo "$check: $manifest's running pods came down in $took s"
else
    fail image-documented-command-fails "the README's $play fails: $(tail -n 3 "$work/kube.log")"
fi

none_left
finish_quietly
