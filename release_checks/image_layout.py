"""The container image holds each .tar.gz's program, notice and bill, as promised.

The container image as a registry and a runtime read it, an OCI
archive read by the standard library (oci_looks.py): one manifest for
each .tar.gz the targets ship, each holding that .tar.gz's program and
NOTICE, the bill of that platform's image (which its manifest names by
its digest) and the LICENSE alone, root's, with the release's time, the
program as its entry point, run as an unprivileged user, the README's,
and the OCI labels a registry shows, true (every licence the program
holds, the commit it was built from), with no empty annotation. What a
scanner or a user pulls must be what the .tar.gz ships, or its notice
and bill describe another program.
"""

import json
import re
import tarfile

from release_checks import Finding, oci_looks
from release_checks.linked import platform_of
from release_model import ROOT

READS = "release"
FINDINGS = {
    "image-layout-wrong": "The image is not what the release promises: its members' times, its "
                          "one image and reference, a manifest for each .tar.gz's platform, "
                          "each layer's files, owners, modes and times, or its config's "
                          "platform, entry point and labels.",
    "image-program-missing": "A target promises a .tar.gz whose program the release does not "
                             "ship, so the image has nothing to hold for it.",
    "image-unreadable": "The image archive cannot be read as an OCI layout.",
}
# Findings no fixture row makes, and why.
UNPROVEN = {
    "image-program-missing": "a state of the release (no .tar.gz program or bill), not a look",
}


def check(context):
    """The image's faults, against every .tar.gz program the targets ship."""
    release = context.release
    programs, faults = {}, []
    # Each platform's bill, by the platform it says it describes (the
    # linked check holds each to its platform's link).
    bills = {platform_of(json.loads(bill.read_text(encoding="utf-8"))): bill
             for _, bill in release.image.bills()}
    for target, kind, program in release.linux_programs():
        if kind != "tar.gz":
            continue
        if program is None:
            faults.append(Finding("image-program-missing", target.preset))
            continue
        platform = target.facts["oci_platform"]
        if platform not in bills:
            faults.append(Finding("image-program-missing", target.preset, f"no bill for {platform}"))
            continue
        programs[platform] = (program.shipped, bills[platform])
    if not programs:
        return faults + [Finding("image-program-missing", "the release", "no .tar.gz at all")]
    # The revision the image must name: the commit of the tree the
    # release was built in; the user it runs as: the README's.
    user = re.search(r"runs as user (\d+)", " ".join(
        (ROOT / "README.md").read_text(encoding="utf-8").split()))
    release_facts = dict(release.targets[0].facts, revision=release.commit(),
                         user=user and user.group(1))
    image = release.image.folder
    try:
        faults += [Finding("image-layout-wrong", release.image.file.name, said)
                   for said in oci_looks.faults(image, release_facts, ROOT / "LICENSE", programs)]
    except (OSError, KeyError, ValueError, tarfile.TarError) as error:
        faults.append(Finding("image-unreadable", str(release.image.file), str(error)))
    return faults
