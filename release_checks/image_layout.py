"""The container image holds each .tar.gz's program, notice and bill, as promised.

The container image as a registry and a runtime read it, an OCI
archive read by the standard library (oci_looks.py): one manifest for
each .tar.gz the targets ship, each holding that .tar.gz's program and
NOTICE, the bill of that platform's image (which its manifest names by
its digest) and the LICENSE alone, root's, with the release's time, the
program as its entry point, run as nobody, and the OCI labels a
registry shows, true (every licence the program holds, the commit it was
built from), with no empty annotation. First, the
look must fail on an image whose program is not the .tar.gz's. What a
scanner or a user pulls must be what the .tar.gz ships, or its notice
and bill describe another program.
"""

import json
import shutil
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
    "image-look-unproven": "The image's look passes an image whose program is not its "
                           ".tar.gz's.",
}
# Findings no fixture row makes, and why.
UNPROVEN = {
    "image-look-unproven": "the check's own proof, in place, on the release's image",
    "image-program-missing": "a state of the release (no .tar.gz program or bill), not a look",
    "image-unreadable": "a state of the release's image archive, not a look",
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
    # release was built in.
    release_facts = dict(release.targets[0].facts, revision=release.commit())
    image = release.image.folder
    try:
        # The first platform's program swapped for the build's dynamic one,
        # laid out beside the .tar.gz's NOTICE.
        first, (shipped, bill) = next(iter(programs.items()))
        other = context.work / "other" / "bin" / "status-feed"
        other.parent.mkdir(parents=True)
        (other.parents[1] / "share/doc/status-feed").mkdir(parents=True)
        shutil.copy(release.targets[0].folder / "status-feed", other)
        shutil.copy(shipped.parents[1] / "share/doc/status-feed/NOTICE",
                    other.parents[1] / "share/doc/status-feed/NOTICE")
        wrong = dict(programs, **{first: (other, bill)})
        if not any("is not its .tar.gz's program" in fault for fault in
                   oci_looks.faults(image, release_facts, ROOT / "LICENSE", wrong)):
            faults.append(Finding("image-look-unproven", "oci_looks.py"))
        faults += [Finding("image-layout-wrong", release.image.file.name, said)
                   for said in oci_looks.faults(image, release_facts, ROOT / "LICENSE", programs)]
    except (OSError, KeyError, ValueError, tarfile.TarError) as error:
        faults.append(Finding("image-unreadable", str(release.image.file), str(error)))
    return faults
