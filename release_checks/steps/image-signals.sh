#!/usr/bin/env bash
# A container's first process ends when told: into a pipe, it ends
# quietly by SIGPIPE when the reader goes (the README's look too); writing
# into its log, podman stop ends it at once with SIGTERM's status, its log
# only passes, and SIGINT, SIGHUP, SIGQUIT and SIGTERM each end it with
# the status a shell shows for the signal. Run on the release's image by the image
# check and on images of their own by the self-test's rows.
# Needs root, for podman; its storage is its own.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=release_checks/steps/podman.sh
source "$(dirname "$0")/podman.sh"
export LIMIT=60
# Given: load, the command that puts the image into podman's storage as
# reference, the name it has there (the README's); passed, a pass as the
# program writes it; limits and piped, the README's lines of podman's
# configuration and its look into a pipe.
: "${load[0]:?}" "${reference:?}" "${passed:?}" "${piped:?}"
own_podman_loaded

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

# Stopped while it writes into its log: the status of the signal, at
# once; what is there is only passes, the last one perhaps cut. One that
# does not start detached leaves nothing more to see.
answered image-run-fails podman run --detach --name logged "$reference" || exit 1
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
