#!/usr/bin/env bash
# A package's install and remove lines, run as written in a fresh copy of
# the clean root (clean-root.sh), as root in /root with the package there,
# each question answered yes, as at a terminal: after the install the
# program is on the PATH where it should be, man finds its man page and it
# writes a pass; after the removal nothing is left but the package
# system's own records, logs and caches, which an install and a removal
# rewrite.
# Needs root.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=600
# Given: package; install and remove, its lines; where, the program's
# path once installed; passed, a pass as the program writes it;
# clean_root.
: "${package:?}" "${install:?}" "${remove:?}" "${where:?}" "${passed:?}" "${clean_root:?}"

root=$work/root
mkdir -p "$root"
tar -xzf "$clean_root" -C "$root"
cp "$package" "$root/root/"
cat >"$root/root/try.sh" <<TRY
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
status-feed | head -c ${#passed} >/root/pass || true
yes | ( set -e
$remove
) >/root/remove.log 2>&1 || { echo "the remove lines fail: \$(tail -n 2 /root/remove.log)"; exit 0; }
listing >/root/after
diff /root/before /root/after | sed -n 's/^> /left behind: /p' | head -n 5
TRY
# shellcheck disable=SC2016  # $1 is the inner shell's, the root
limited unshare --mount --fork sh -c '
    mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
    exec chroot "$1" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 /bin/bash /root/try.sh' sh "$root" >"$work/said"
if [[ -f $root/root/pass ]] && ! cmp -s "$root/root/pass" <(printf '%s' "$passed"); then
    echo "the installed program does not write a pass" >>"$work/said"
fi
while IFS= read -r said; do
    fail readme-lines-wrong "${package##*/}: $said"
done <"$work/said"
finish_quietly
