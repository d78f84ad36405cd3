#!/usr/bin/env bash
# The README's detached runs, each stopped and removed by the README's
# line: one whose log is capped keeps it within the cap, and one without a
# log keeps none. Run on the release's image by the image check and on
# images of their own by the self-test's rows.
# Needs root, for podman; its storage is its own.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=release_checks/steps/podman.sh
source "$(dirname "$0")/podman.sh"
export LIMIT=60
# Given: load, the command that puts the image into podman's storage as
# reference (the README's name); passed, a pass as the program writes it;
# limits, the README's lines of podman's configuration; and the README's
# capped, unlogged and stop lines.
: "${load[0]:?}" "${reference:?}" "${passed:?}" "${capped:?}" "${unlogged:?}" "${stop:?}"
own_podman_loaded

# The capped run is watched until its log has started again from nothing
# at least once (its size fell), every size seen within the README's 10 MB
# (MiB, as podman reads "mb"): a line that lost its cap leaves podman's
# own, 16 MiB here.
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

none_left
finish_quietly
