#!/usr/bin/env bash
# A container's first process, writing into its log, ends when told:
# podman stop ends it at once with SIGTERM's status, its log only passes,
# and SIGINT, SIGHUP, SIGQUIT and SIGTERM each end it with the status a
# shell shows for the signal. Run on the release's image by the image
# check and on images of their own by the self-test's rows.
# Needs root, for podman; its storage is its own.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=release_checks/steps/podman.sh
source "$(dirname "$0")/podman.sh"
export LIMIT=60
# Given: load, the command that puts the image into podman's storage;
# reference, the name it has there; passed, a pass as the program
# writes it; limits, the README's lines of podman's configuration.
: "${load[0]:?}" "${reference:?}" "${passed:?}"
[[ $(id -u) == 0 ]] || give_up image-not-run "podman needs root here"
own_podman
answered image-load-fails "${load[@]}" || exit 1

# Stopped while it writes into its log, or a file: the status of the
# signal, at once; what is there is only passes, the last one perhaps cut.
answered image-run-fails podman run --detach --name logged "$reference" || true
log_holds_100 logged || fail image-output-wrong "its log does not hold 100 exact passes"
answered image-stop-wrong podman stop --time 2 logged || true
log_only_passes logged || fail image-output-wrong "once stopped, its log holds other than passes"
status=$(ends_by logged)
[[ $status == 143 ]] || fail image-stop-wrong "podman stop ends it with status $status, not 143 (137: killed after 2 s)"
for row in INT=130 HUP=129 QUIT=131 TERM=143; do
    name=signal-${row%=*}
    answered image-run-fails podman run --detach --name "$name" "$reference" || continue
    started_writing "$name" || fail image-signal-ending-wrong "SIG${row%=*}: it writes nothing"
    answered image-signal-ending-wrong podman kill --signal "${row%=*}" "$name" || true
    status=$(ends_by "$name")
    [[ $status == "${row#*=}" ]] || fail image-signal-ending-wrong "SIG${row%=*} ends it with status $status, not ${row#*=}"
done
finish_quietly
