#!/usr/bin/env bash
# piuparts on .debs in the clean root (clean-root.sh): each installs and
# purges with nothing left behind, and, given the previous release, is
# upgraded to from that release's .deb, built here from the commit that
# released it.
# Needs root; Debian's mirror.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=600
# Given: debs, the packages; clean_root and mirror; previous and commit,
# the release to upgrade from and the commit that made it (both empty:
# none).
: "${debs[0]:?}" "${clean_root:?}" "${mirror:?}" "${previous?}" "${commit?}"

upgrade=()
if [[ -n $previous ]]; then
    repo=$work/previous-release tree=$work/previous-tree
    mkdir -p "$repo"
    git clone -q . "$tree" && git -C "$tree" -c advice.detachedHead=false checkout -q "$commit"
    if (cd "$tree" && unset CXXFLAGS SOURCE_DATE_EPOCH &&
        limited cmake --preset default -DBUILD_TESTING=OFF &&
        limited cmake --build build/default && cd build/default && limited cpack -G DEB) \
        >"$work/previous.log" 2>&1; then
        cp "$tree"/build/default/*_"$previous"_"$(dpkg --print-architecture)".deb "$repo/"
        (cd "$repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
        upgrade=(--bindmount "$repo" --extra-repo "deb [trusted=yes] file://$repo ./")
    else
        fail upgrade-untried "$previous's .deb does not build from $commit: $(tail -n 3 "$work/previous.log")"
    fi
fi
if limited piuparts --tmpdir "$TMPDIR" -d bookworm -m "$mirror" -b "$(realpath "$clean_root")" \
    "${upgrade[@]}" "${debs[@]}" >"$work/piuparts.log" 2>&1; then
    if ((${#upgrade[@]})) && ! grep -q "PASS: Installation, upgrade and purging tests" "$work/piuparts.log"; then
        fail upgrade-untried "piuparts did not upgrade to ${debs[*]##*/} from $previous"
    fi
else
    fail piuparts-fails "piuparts fails ${debs[*]##*/}: $(grep -E 'ERROR|FAIL' "$work/piuparts.log" | head -n 3)"
fi
finish_quietly
