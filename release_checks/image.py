"""The container image runs, stops and publishes by the documents' commands.

The container image as its users meet it, run by the README's and
RELEASING's commands as written, a step a concern (steps/image.sh; how
its first process ends when stopped or signalled, image-signals.sh; its
logged runs, image-logs.sh; its pods, image-pods.sh; how it publishes,
image-publish.sh), which the self-test's rows run on images of their own
too: loaded and run under
podman, its output exact into a pipe, a file and the container's log; as
the container's first process it stops when told, with the status a shell
shows for the signal, and ends quietly when the reader of its pipe goes;
the capped and log-less runs keep their logs so; the arm images run under
qemu; the example Kubernetes manifest runs as pods and comes down in
seconds; both publish steps, to a registry started here, give back every
platform's image, which runs. Needs root, for podman; its containers,
images, registry and storage are its own, and nothing is left running.
"""

import socket

import yaml

from release_checks import steps
from release_model import ROOT
from release_model.texts import pass_text

READS = "release"
FINDINGS = {
    **steps.FINDINGS,
    "image-not-run": "Not root: podman cannot run the image here.",
    "image-unreadable": "skopeo cannot read the image archive as a registry client does.",
    "image-load-fails": "The README's podman load fails, or does not load the release's image.",
    "image-run-fails": "The image does not start detached.",
    "image-output-wrong": "The image's output, into a pipe, a file or its log, is not exact "
                          "passes.",
    "image-pipe-ending-wrong": "When the reader of its pipe goes, the image does not end by "
                               "SIGPIPE (141) quietly.",
    "image-stop-wrong": "podman stop does not end the container at once with 143.",
    "image-signal-ending-wrong": "A signal (or Ctrl-C on podman run -it) does not end the "
                                 "container's first process with the status a shell shows for "
                                 "it.",
    "image-log-unbounded": "--log-opt max-size does not bound the container's log.",
    "image-documented-command-fails": "A command the README or RELEASING gives for the image "
                                      "fails, run as written.",
    "image-pods-wrong": "The example manifest does not run as three pods whose logs are exact "
                        "passes and that stop with 143 and come down in seconds.",
    "registry-unmade": "No registry could be started for the publish steps.",
    "image-publish-wrong": "Published to a registry, the image does not read back whole (every "
                           "platform's index) or does not run pulled back.",
    "image-platform-wrong": "An arm platform's image cannot be pulled, or under its emulator it "
                            "does not write exact passes or stop with 143.",
    "containers-left": "Containers are left after the check's runs.",
    "image-signature-wrong": "Published signed by RELEASING's command, the image is refused "
                             "under the README's policy, or an unsigned one or one signed by "
                             "another key is taken.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("image-not-run", "registry-unmade"),
    "a state of the machine (not root, no registry); every look of the image's steps has rows")
PUBLISHING = ("publish_readme", "publish_releasing", "policy", "lookaside")


# The documents' commands the step runs as written.
COMMANDS = {
    "load": ("README.md", r"^podman load ", None),
    "piped": ("README.md", r"^podman run --rm .*\| head", None),
    "capped": ("README.md", r"^podman run -d .*--log-opt max-size=", None),
    "unlogged": ("README.md", r"^podman run -d .*--log-driver none", None),
    "stop": ("README.md", r"^podman stop ", None),
    "play": ("README.md", r"^podman kube play ", None),
    "down": ("README.md", r"^podman kube down ", None),
    "publish_readme": ("README.md", r"^skopeo copy ", None),
    "publish_releasing": ("doc/RELEASING.md", r"^skopeo copy ", None),
    "limits": ("README.md", r"default_ulimits", "toml"),
    "policy": ("README.md", r'"signedBy"', "json"),
    "lookaside": ("README.md", r"lookaside:", "yaml"),
}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def containers_lines(block):
    """podman's configuration as the README gives it: its [containers]
    lines."""
    return [line for line in block.splitlines() if line != "[containers]"]


def publish_faults(context, archive, built, version, commands):
    """How ARCHIVE, the image of release VERSION in BUILT's image folder,
    publishes by COMMANDS (the README's and RELEASING's) and is taken
    signed under the README's policy, and only signed."""
    return steps.run("image-publish.sh", context, dict(
        {name: commands[name] for name in PUBLISHING}, image=archive, image_dir=archive.parent,
        built=built, version=version, passed=pass_text(), registry_port=free_port(),
        limits=containers_lines(commands["limits"])))


def run_faults(context, archive, reference, commands, arm):
    """How ARCHIVE, REFERENCE's image, loads and runs by the README's
    COMMANDS and stops when told; ARM, each arm platform's emulator."""
    return steps.run("image.sh", context, dict(
        load=commands["load"], limits=containers_lines(commands["limits"]), image=archive,
        image_dir=archive.parent, reference=reference, passed=pass_text(),
        arm_platforms=list(arm), arm_emulators=list(arm.values())))


def loaded_faults(step, context, archive, reference, commands, names, **more):
    """STEP's findings on ARCHIVE, put into podman's storage as REFERENCE,
    run by the README's COMMANDS of NAMES (and given MORE)."""
    return steps.run(step, context, dict(
        {name: commands[name] for name in names}, load=["podman", "load", "--input", archive],
        reference=reference, passed=pass_text(), limits=containers_lines(commands["limits"]),
        **more))


def signal_faults(context, archive, reference, commands):
    """How the first process of ARCHIVE, REFERENCE's image, ends when
    stopped, signalled or its reader gone, by the README's look into a
    pipe."""
    return loaded_faults("image-signals.sh", context, archive, reference, commands, ("piped",))


def log_faults(context, archive, reference, commands):
    """The README's capped and log-less runs, each stopped by its line."""
    return loaded_faults("image-logs.sh", context, archive, reference, commands,
                         ("capped", "unlogged", "stop"))


def grace_period(play):
    """The seconds the pods of the manifest PLAY runs are given to end
    when taken down: its own, or Kubernetes' default."""
    manifest = yaml.safe_load((ROOT / play.split()[-1]).read_text(encoding="utf-8"))
    return manifest["spec"]["template"]["spec"].get("terminationGracePeriodSeconds", 30)


def pod_faults(context, archive, reference, commands):
    """The example manifest, played and taken down by the README's lines."""
    return loaded_faults("image-pods.sh", context, archive, reference, commands, ("play", "down"),
                         grace=grace_period(commands["play"]))


def check(context):
    release = context.release
    commands, missing = steps.documented(COMMANDS)
    if missing:
        return missing
    image = release.image
    arm = [target for target in release.targets
           if target.package("tar.gz") and target.facts.get("emulator")]
    # The image's name in podman's storage, as the README names it.
    reference = f"localhost/{image.facts['reference']}"
    found = signal_faults(context, image.file, reference, commands)
    found += run_faults(context, image.file, reference, commands,
                        {t.facts["oci_platform"]: t.facts["emulator"].split()[0] for t in arm})
    found += log_faults(context, image.file, reference, commands)
    found += pod_faults(context, image.file, reference, commands)
    found += publish_faults(context, image.file, release.built, image.facts["version"], commands)
    if not found:
        print("image: the image runs exact, stops when told, plays as pods and publishes, by the "
              "documents' commands")
    return found
