#!/usr/bin/env bash
# The image as its publishers and pullers meet it, by RELEASING's and the
# README's commands as written: each publish step, to a registry started
# here, gives back every platform's image (the archive's index), which
# runs pulled back; published signed by RELEASING's command, podman takes
# it under the README's policy, and refuses one pushed unsigned or signed
# by another key. Run on the release's image by the image check and on
# images of their own by the self-test's rows.
# Needs root, for podman; its registry, keys and storage are its own.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=60
# Given: image, the archive, in image_dir; built, the folder of build
# folders (RELEASING's command runs where it is run, at the top of the
# clone that built it); version, the release's, which RELEASING's example
# version stands for; passed, a pass as the program writes it;
# registry_port, a free port; limits, the README's lines of podman's
# configuration; the commands publish_readme and publish_releasing; and
# the README's policy.json and registries.d file (policy, lookaside).
: "${image:?}" "${image_dir:?}" "${built:?}" "${version:?}" "${passed:?}" "${registry_port:?}" \
    "${publish_readme:?}" "${publish_releasing:?}" "${policy:?}" "${lookaside:?}"
# shellcheck source=release_checks/steps/podman.sh
source "$(dirname "$0")/podman.sh"
# What it holds is image-layout's; here, skopeo reads it as a registry
# client does (its index, which the registry must give back).
limited skopeo inspect --raw "oci-archive:$image" >"$work/index.json" 2>"$work/skopeo.err" ||
    give_up image-unreadable "skopeo cannot read $(basename "$image"): $(head -c 300 "$work/skopeo.err")"
own_podman

# RELEASING's publish step (run where it is run, at the top of the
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
    give_up registry-unmade "no certificate for the registry could be made"
export SSL_CERT_FILE=$work/registry.crt
docker-registry serve "$work/registry.yml" >"$work/registry.log" 2>&1 &
registry_pid=$!
cleanups+=("kill $registry_pid 2>/dev/null; wait $registry_pid 2>/dev/null")
within_a_minute curl -fs --max-time 5 --cacert "$work/registry.crt" -o /dev/null \
    "https://$registry/v2/" ||
    give_up registry-unmade "the registry does not answer on $registry: $(tail -c 300 "$work/registry.log")"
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

finish_quietly
