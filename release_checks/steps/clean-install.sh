#!/usr/bin/env bash
# The packages on a clean Debian 12 system, as a user's is: piuparts
# installs and purges the native .deb in a clean root, and upgrades to it
# from the previous release's .deb (built here from that release's commit,
# found in the branch's history), each with nothing left behind; and the
# README's install and remove lines for the .deb and the .tar.gz, run as
# written in that root, leave the program on the PATH and its man page
# found by man, and after removal nothing. The clean root is made once from Debian's mirror by
# mmdebstrap (build/clean-root) and reused. First, piuparts must fail on a
# .deb that leaves a file behind, and the .tar.gz look on remove lines
# that leave the man page.
# Needs the packages built; root; Debian's mirror.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=600
# Given: deb and archive, this machine's packages; version, theirs;
# previous, the newest release before it (none, for the first);
# deb_install, deb_remove and archive_block, the README's lines; passed, a
# pass as the program writes it.
: "${deb:?}" "${archive:?}" "${version:?}" "${deb_install:?}" "${deb_remove:?}" \
    "${archive_block:?}" "${passed:?}" "${previous?}"
[[ $(id -u) == 0 ]] || give_up clean-install-not-run "piuparts and chroot need root"

mirror=http://deb.debian.org/debian
suites=("deb $mirror bookworm main" "deb http://deb.debian.org/debian-security bookworm-security main")
clean_root=build/clean-root/bookworm.tar.gz
if [[ ! -f $clean_root ]]; then
    mkdir -p "$(dirname "$clean_root")"
    limited mmdebstrap --quiet --variant=minbase --include=sudo,man-db bookworm \
        "$work/bookworm.tar.gz" "${suites[@]}" >"$work/mmdebstrap.log" 2>&1 ||
        give_up clean-root-unmade "mmdebstrap cannot make a clean Debian 12 root: $(tail -n 3 "$work/mmdebstrap.log")"
    mv "$work/bookworm.tar.gz" "$clean_root"
fi

native=$(dpkg --print-architecture)
pass=$passed

# piuparts' verdict on the .debs given: its log's last lines on failure.
piuparts_passes() {
    local log=$1
    shift
    limited piuparts --tmpdir "$TMPDIR" -d bookworm -m "$mirror" -b "$(realpath "$clean_root")" \
        "$@" >"$log" 2>&1
}

# Known-bad: a package whose install leaves a file that its purge does not
# take away.
leaves=$work/leaves
mkdir -p "$leaves/DEBIAN"
printf '%s\n' "Package: leaves-a-file" "Version: 1.0" "Architecture: all" \
    "Maintainer: status-feed maintainers <maintainers@status-feed.example>" \
    "Description: package that leaves a file behind" " Its install writes a file it never removes." \
    >"$leaves/DEBIAN/control"
printf '#!/bin/sh\nset -e\necho left >/var/lib/leaves-a-file\n' >"$leaves/DEBIAN/postinst"
chmod 0755 "$leaves/DEBIAN/postinst"
dpkg-deb --root-owner-group -b "$leaves" "$work/leaves-a-file.deb" >/dev/null
piuparts_passes "$work/leaves.log" "$work/leaves-a-file.deb" &&
    fail clean-install-look-unproven "piuparts passes a package that leaves a file behind"

# The previous release: the newest released entry of CHANGELOG.md older
# than this version, built from the commit that gave CMakeLists.txt its
# version.
repo=$work/previous-release
mkdir -p "$repo"
upgrade=()
if [[ -n $previous ]]; then
    if ! commit=$(packaging/release-commit "$previous" 2>&1); then
        fail upgrade-untried "the previous release's commit is not found: $commit"
    else
        tree=$work/previous-tree
        git clone -q . "$tree" && git -C "$tree" -c advice.detachedHead=false checkout -q "$commit"
        if (cd "$tree" && unset CXXFLAGS SOURCE_DATE_EPOCH &&
            limited cmake --preset default -DBUILD_TESTING=OFF &&
            limited cmake --build build/default && cd build/default && limited cpack -G DEB) \
            >"$work/previous.log" 2>&1; then
            cp "$tree"/build/default/*_"$previous"_"$native".deb "$repo/"
            (cd "$repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
            upgrade=(--bindmount "$repo" --extra-repo "deb [trusted=yes] file://$repo ./")
        else
            fail upgrade-untried "$previous's .deb does not build from $commit: $(tail -n 3 "$work/previous.log")"
        fi
    fi
fi
if piuparts_passes "$work/piuparts.log" "${upgrade[@]}" "$deb"; then
    if ((${#upgrade[@]})) && ! grep -q "PASS: Installation, upgrade and purging tests" "$work/piuparts.log"; then
        fail upgrade-untried "piuparts did not upgrade to $(basename "$deb") from $previous"
    fi
else
    grep -E 'ERROR|FAIL' "$work/piuparts.log" | sed -n 1,10p >&2
    fail piuparts-fails "piuparts fails $(basename "$deb") (above)"
fi

# The README's lines for each package, as written: the .deb's install and
# remove lines; the .tar.gz's block, the lines before "# to remove it"
# installing, the rest removing.
[[ $deb_install == *"$(basename "$deb")"* ]] || fail readme-lines-missing "the README's $deb_install does not install $(basename "$deb")"
install_lines=$(sed '/^# to remove it/,$d' <<<"$archive_block")
remove_lines=$(sed -n '/^# to remove it/,$p' <<<"$archive_block")
[[ $install_lines == *"$(basename "$archive")"* && -n $remove_lines ]] ||
    fail readme-lines-missing "the README has no block that installs $(basename "$archive") and removes it"

# Runs a package's lines in a fresh copy of the clean root, as root in
# /root with the package there, each question answered yes, as at a
# terminal; prints what is wrong: the program not at
# WHERE on the PATH, its man page not found, a file left behind (but
# the package system's own records, logs and caches, which an install
# and a removal rewrite).
in_clean_root() {
    local package=$1 install=$2 remove=$3 where=$4 root=$work/root
    rm -rf "$root" && mkdir -p "$root"
    tar -xzf "$clean_root" -C "$root"
    cp "$package" "$root/root/"
    cat >"$root/root/try.sh" <<EOF
set -eu
cd /root
listing() {
    find / -xdev \( -path /proc -o -path /root -o -path /tmp -o -path /var/log -o -path /var/cache \
        -o -path /var/lib/apt -o -path '/var/lib/dpkg/status*' -o -path '/var/lib/dpkg/lock*' \
        -o -path /var/lib/dpkg/triggers -o -path '/var/lib/dpkg/available*' \) -prune -o -print | sort
}
listing >/root/before
yes | ( set -e
$install
) >/root/install.log 2>&1 || { echo "the install lines fail: \$(tail -n 2 /root/install.log)"; exit 0; }
[ "\$(command -v status-feed)" = $where ] || echo "status-feed is not on the PATH at $where"
man -w status-feed >/dev/null 2>&1 || echo "man does not find status-feed's man page"
status-feed | head -c ${#pass} >/root/pass || true
yes | ( set -e
$remove
) >/root/remove.log 2>&1 || { echo "the remove lines fail: \$(tail -n 2 /root/remove.log)"; exit 0; }
listing >/root/after
diff /root/before /root/after | sed -n 's/^> /left behind: /p' | head -n 5
EOF
    # shellcheck disable=SC2016  # $1 is the inner shell's, the root
    limited unshare --mount --fork sh -c '
        mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
        exec chroot "$1" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 /bin/bash /root/try.sh' sh "$root"
    if [[ -f $root/root/pass ]] && ! cmp -s "$root/root/pass" <(printf '%s' "$pass"); then
        echo "the installed program does not write a pass"
    fi
}
said=$(in_clean_root "$archive" "$install_lines" \
    "$(sed '/\/usr\/local\/share\/man\/man1\/status-feed.1.gz/d' <<<"$remove_lines")" /usr/local/bin/status-feed)
[[ $said == *"left behind: /usr/local/share/man/man1/status-feed.1.gz"* ]] ||
    fail clean-install-look-unproven "the .tar.gz look passes remove lines that leave the man page: ${said:0:200}"
said=$(in_clean_root "$archive" "$install_lines" "$remove_lines" /usr/local/bin/status-feed)
[[ -z $said ]] || fail readme-lines-wrong "the README's .tar.gz lines in a clean Debian 12 root: $said"
said=$(in_clean_root "$deb" "$deb_install" "$deb_remove" /usr/bin/status-feed)
[[ -z $said ]] || fail readme-lines-wrong "the README's .deb lines in a clean Debian 12 root: $said"

finish "$(basename "$deb") installs, purges and upgrades from ${previous:-no earlier release} cleanly under piuparts; the README's $(basename "$deb") and $(basename "$archive") lines install it on the PATH with its man page and remove it whole, in a clean Debian 12 root"
