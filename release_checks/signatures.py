"""The README's commands take the signed release and refuse every bad download, named.

The release is signed as RELEASING signs it (packaging/sign-release),
here with a key this check makes for itself, in a keyring of its own
that goes with its folder; its downloads are laid out in one folder as a
user's are, and the README's verify block runs there as written, only
the key file being the check's. It must pass the release, and refuse,
each in a copy of its own: the last release file with its last byte
changed, the list with its last line's digest changed, the list signed
by another key, a signature over another release's list, and a release
signed by a key that has expired. And the README's fingerprint is the
tree's public key's (packaging/release-key.pgp), the key the release is
signed with. A user who checks a download with the README's commands is
then told the truth about it.
"""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from release_checks import Finding
from release_model import ROOT, documents

READS = "release"
FINDINGS = {
    "signed-release-refused": "The README's verify commands refuse the release signed as "
                              "RELEASING signs it, or cannot be run.",
    "bad-download-accepted": "The README's verify commands pass a download they must refuse "
                             "(a changed file, a changed list, another key's signature, another "
                             "release's signature, an expired key).",
    "readme-fingerprint-wrong": "The README's fingerprint is not that of the tree's public key "
                                "(packaging/release-key.pgp), which the release is signed with.",
    "signing-failed": "packaging/sign-release did not sign the release with the check's key.",
}
# Findings no fixture row makes, and why.
UNPROVEN = {"signing-failed": "a state of this machine's gpg, not a look"}

SIGN = ROOT / "packaging/sign-release"


def gpg(home, *words):
    return subprocess.run(["gpg", "--homedir", str(home), "--batch", "--pinentry-mode",
                           "loopback", "--passphrase", "", *words], capture_output=True,
                          check=True, timeout=120)


# An expired key: made on the first day of 2026, valid for that day, and
# used on it.
MADE_LONG_AGO = ("--faked-system-time", "20260101T000000")
USED_LONG_AGO = ("--faked-system-time", "20260101T120000")


def make_key(home, name, expired=False):
    """A signing key with no passphrase, as (fingerprint, public key file)."""
    gpg(home, *(MADE_LONG_AGO if expired else ()), "--quick-gen-key", f"{name} <{name}@example.org>",
        "ed25519", "sign", "1d" if expired else "2d")
    listed = gpg(home, "--with-colons", "--list-keys", f"{name}@example.org").stdout.decode()
    fingerprint = next(line.split(":")[9] for line in listed.splitlines()
                       if line.startswith("fpr:"))
    public = home.parent / f"{name}.pgp"
    public.write_bytes(gpg(home, "--export", fingerprint).stdout)
    return fingerprint, public


def sign(home, fingerprint, path, *faked):
    signature = path.with_name(path.name + ".sig")
    signature.unlink(missing_ok=True)
    gpg(home, *faked, "--local-user", fingerprint, "--detach-sign", "--output", str(signature),
        str(path))


def verifies(block, folder):
    """Whether the README's block passes the download in FOLDER, and the
    end of what it said."""
    said = subprocess.run(["bash", "-c", block], cwd=folder, capture_output=True, text=True,
                          timeout=120, check=False)
    return said.returncode == 0, " ".join((said.stderr + said.stdout).split())[-200:]


def bad_downloads(home, listing, keys):
    """Each bad download a user must be refused: what it is, and how a
    copy of the sound download is made into it."""
    def changed_file(folder):
        last = listing.read_text(encoding="utf-8").splitlines()[-1].split("  ", 1)[1]
        data = bytearray((folder / last).read_bytes())
        data[-1] ^= 0x01
        (folder / last).write_bytes(bytes(data))

    def changed_list(folder):
        lines = (folder / listing.name).read_text(encoding="utf-8").splitlines(keepends=True)
        digest, name = lines[-1].split("  ", 1)
        lines[-1] = f"{digest[:-1]}{'0' if digest[-1] != '0' else '1'}  {name}"
        (folder / listing.name).write_text("".join(lines), encoding="utf-8")

    def another_release(folder):
        earlier = folder / "earlier.sha256"
        version = listing.name.removesuffix(".sha256").rsplit("-", 1)[1]
        earlier.write_text(listing.read_text(encoding="utf-8").replace(version, "0.0.1"),
                           encoding="utf-8")
        sign(home, keys["mine"][0], earlier)
        (folder / "earlier.sha256.sig").replace(folder / f"{listing.name}.sig")
        earlier.unlink()

    def expired_key(folder):
        sign(home, keys["expired"][0], folder / listing.name, *USED_LONG_AGO)
        shutil.copyfile(keys["expired"][1], folder / "status-feed-release-key.pgp")

    return [("the last file with its last byte changed", changed_file),
            ("the list with its last digest changed", changed_list),
            ("the list signed by another key",
             lambda folder: sign(home, keys["other"][0], folder / listing.name)),
            ("another release's list's signature", another_release),
            ("the list signed by a key that has expired", expired_key)]


def readme_fingerprint_faults(readme, public_key):
    """The README's fingerprint block against the public key's."""
    given = re.findall(r"^([0-9A-F]{40})$", Path(readme).read_text(encoding="utf-8"), re.MULTILINE)
    said = " ".join(given)
    # Read in a keyring of its own, leaving the user's untouched.
    with tempfile.TemporaryDirectory(prefix="status-feed-gnupg.") as home:
        keys = subprocess.run(["gpg", "--homedir", home, "--batch", "--with-colons",
                               "--show-keys", str(public_key)], capture_output=True, text=True,
                              check=False).stdout
    fingerprints = [line.split(":")[9] for line in keys.splitlines() if line.startswith("fpr:")]
    if len(given) != 1 or said not in fingerprints[:1]:
        yield Finding("readme-fingerprint-wrong", Path(readme).name,
                      f"{said or 'no fingerprint'}, where {Path(public_key).name} is "
                      f"{fingerprints[0] if fingerprints else 'no key'}")


def download_faults(block, built, work):
    """The README's block on the release signed with a key of the check's
    own, then on each bad download."""
    home = work / "gnupg"
    home.mkdir(mode=0o700)
    try:
        return downloads_signed_by(block, built, work, home)
    finally:
        stop_agent(home)


def stop_agent(home):
    """The agent gpg started for a keyring, ended with it."""
    subprocess.run(["gpgconf", "--homedir", str(home), "--kill", "all"], check=False,
                   capture_output=True, timeout=60)


def downloads_signed_by(block, built, work, home):
    keys = {name: make_key(home, name, expired=name == "expired")
            for name in ("mine", "other", "expired")}
    sound = work / "download"
    sound.mkdir()
    signed = subprocess.run([str(SIGN), "--public-key", str(keys["mine"][1]), "--into",
                             str(sound), keys["mine"][0], str(built)], capture_output=True,
                            text=True, env=dict(os.environ, GNUPGHOME=str(home)), timeout=300,
                            check=False)
    if signed.returncode != 0:
        return [Finding("signing-failed", str(SIGN), " ".join(signed.stderr.split())[-200:])]
    listing = next(sound.glob("*.sha256"))
    for line in listing.read_text(encoding="utf-8").splitlines():
        name = line.split("  ", 1)[1]
        if not (sound / name).exists():
            shutil.copyfile(next(Path(built).glob(f"*/{name}")), sound / name)
    return judged(block, sound, listing, (home, keys), work)


def judged(block, sound, listing, keyring, work):
    """The block on a sound download, signed by keys["mine"] of the
    keyring (HOME, KEYS) (its list, signature and key file in the folder
    SOUND), then on each bad one, made in WORK."""
    home, keys = keyring
    passed, said = verifies(block, sound)
    faults = [] if passed else [Finding("signed-release-refused", "README.md", said)]
    for number, (what, make) in enumerate(bad_downloads(home, listing, keys)):
        folder = work / f"bad-{number}"
        shutil.copytree(sound, folder)
        make(folder)
        accepted, said = verifies(block, folder)
        if accepted:
            faults.append(Finding("bad-download-accepted", "README.md", f"{what}: {said}"))
    return faults


def check(context):
    """The README's verify commands on the signed release and on each bad
    download, and its fingerprint."""
    faults = list(readme_fingerprint_faults(ROOT / "README.md", ROOT / "packaging/release-key.pgp"))
    try:
        block = documents.block(ROOT / "README.md", r"^gpgv ", "sh")
    except documents.CommandError as error:
        return faults + [Finding("signed-release-refused", "README.md", str(error))]
    return faults + download_faults(block, context.release.built, context.work)
