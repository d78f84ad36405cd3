#!/usr/bin/env bash
# A clean Debian 12 root, as a user's system is before the install: made
# once from Debian's mirror by mmdebstrap (minbase, with sudo and man-db,
# which the README's lines use) and kept as a tarball for the steps that
# install into a copy of it (piuparts.sh, clean-root-lines.sh).
# Needs root; Debian's mirror, the first time.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=600
# Given: clean_root, where the tarball is kept; suites, the mirror's.
: "${clean_root:?}" "${suites[0]:?}"
[[ $(id -u) == 0 ]] || give_up clean-install-not-run "mmdebstrap and chroot need root"
if [[ ! -f $clean_root ]]; then
    mkdir -p "$(dirname "$clean_root")"
    limited mmdebstrap --quiet --variant=minbase --include=sudo,man-db bookworm \
        "$work/bookworm.tar.gz" "${suites[@]}" >"$work/mmdebstrap.log" 2>&1 ||
        give_up clean-root-unmade "mmdebstrap cannot make a clean Debian 12 root: $(tail -n 3 "$work/mmdebstrap.log")"
    mv "$work/bookworm.tar.gz" "$clean_root"
fi
finish_quietly
