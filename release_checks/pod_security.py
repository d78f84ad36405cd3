"""The example Deployment meets the "restricted" Pod Security Standard.

doc/examples/status-feed-deployment.yaml, read as a cluster's admission
reads a workload: every pod template and every container in it (init and
ephemeral ones too) held to each control of the Standard's Baseline and
Restricted policies (host namespaces and ports, privileged, capabilities,
volume types, privilege escalation, running as non-root, seccomp,
/proc mount, SELinux, sysctls), and to a read-only root file system,
which the program, writing only to its standard output, allows. A
cluster that enforces "restricted" refuses a workload that misses one
control, with nothing the user of the example can tell from it.
"""

from pathlib import Path

import yaml

from release_checks import Finding
from release_model import ROOT

READS = None
FINDINGS = {
    "pod-not-restricted": "A pod template of the example Deployment breaks a control of the "
                          "\"restricted\" Pod Security Standard, or lacks a read-only root file "
                          "system: a cluster that enforces the Standard refuses it.",
    "pod-manifest-unreadable": "The example Deployment is not YAML with a pod template.",
}

MANIFEST = ROOT / "doc/examples/status-feed-deployment.yaml"
# The volume types Restricted allows, and the capability it lets a
# container add.
VOLUMES = {"configMap", "csi", "downwardAPI", "emptyDir", "ephemeral", "persistentVolumeClaim",
           "projected", "secret"}
ADDABLE = {"NET_BIND_SERVICE"}
SECCOMP = {"RuntimeDefault", "Localhost"}
SELINUX_TYPES = {None, "", "container_t", "container_init_t", "container_kvm_t",
                 "container_engine_t"}
SAFE_SYSCTLS = {"kernel.shm_rmid_forced", "net.ipv4.ip_local_port_range",
                "net.ipv4.ip_unprivileged_port_start", "net.ipv4.tcp_syncookies",
                "net.ipv4.ping_group_range", "net.ipv4.ip_local_reserved_ports",
                "net.ipv4.tcp_keepalive_time", "net.ipv4.tcp_fin_timeout",
                "net.ipv4.tcp_keepalive_intvl", "net.ipv4.tcp_keepalive_probes"}


def templates(document):
    """Each pod spec a workload document holds: a Pod's own, or its
    template's."""
    if not isinstance(document, dict):
        return
    if document.get("kind") == "Pod":
        yield document.get("metadata", {}).get("name", "a pod"), document.get("spec") or {}
        return
    spec = (document.get("spec") or {})
    template = (spec.get("jobTemplate", {}).get("spec", spec)).get("template")
    if isinstance(template, dict):
        yield document.get("metadata", {}).get("name", "a workload"), template.get("spec") or {}


def pod_faults(pod):
    """Each control the pod spec breaks, said in the Standard's words."""
    context = pod.get("securityContext") or {}
    for field in ("hostNetwork", "hostPID", "hostIPC"):
        if pod.get(field):
            yield f"{field} is set"
    for volume in pod.get("volumes") or []:
        kinds = set(volume) - {"name"}
        if not kinds <= VOLUMES:
            yield f"volume {volume.get('name')} is of type {', '.join(sorted(kinds - VOLUMES))}"
    for sysctl in context.get("sysctls") or []:
        if sysctl.get("name") not in SAFE_SYSCTLS:
            yield f"sysctl {sysctl.get('name')} is not a safe one"
    containers = [("container", c) for c in pod.get("containers") or []]
    containers += [("init container", c) for c in pod.get("initContainers") or []]
    containers += [("ephemeral container", c) for c in pod.get("ephemeralContainers") or []]
    if not pod.get("containers"):
        yield "no containers"
    for kind, container in containers:
        where = f"{kind} {container.get('name')}"
        for problem in container_faults(container, context):
            yield f"{where}: {problem}"


def container_faults(container, pod_context):
    own = container.get("securityContext") or {}

    def setting(name):
        """A container's setting, or the pod's where it sets none."""
        return own[name] if own.get(name) is not None else pod_context.get(name)

    for port in container.get("ports") or []:
        if port.get("hostPort"):
            yield f"hostPort {port['hostPort']}"
    if own.get("privileged"):
        yield "privileged"
    if (setting("windowsOptions") or {}).get("hostProcess"):
        yield "a Windows host process"
    if own.get("allowPrivilegeEscalation") is not False:
        yield "allowPrivilegeEscalation is not false"
    if setting("runAsNonRoot") is not True:
        yield "runAsNonRoot is not true"
    if setting("runAsUser") == 0:
        yield "runAsUser is 0"
    if (setting("seccompProfile") or {}).get("type") not in SECCOMP:
        yield "seccompProfile is not RuntimeDefault or Localhost"
    capabilities = own.get("capabilities") or {}
    if "ALL" not in (capabilities.get("drop") or []):
        yield "capabilities do not drop ALL"
    added = set(capabilities.get("add") or []) - ADDABLE
    if added:
        yield f"capabilities add {', '.join(sorted(added))}"
    if own.get("procMount", "Default") != "Default":
        yield f"procMount is {own.get('procMount')}"
    selinux = setting("seLinuxOptions") or {}
    if selinux.get("type") not in SELINUX_TYPES or selinux.get("user") or selinux.get("role"):
        yield "seLinuxOptions sets a type, user or role Baseline does not allow"
    if own.get("readOnlyRootFilesystem") is not True:
        yield "readOnlyRootFilesystem is not true"


def manifest_faults(path):
    """Each way the workloads of a manifest break the Standard."""
    try:
        documents = list(yaml.safe_load_all(Path(path).read_text(encoding="utf-8")))
    except (OSError, yaml.YAMLError) as error:
        return [Finding("pod-manifest-unreadable", str(path), str(error).splitlines()[0])]
    found = [(name, pod) for document in documents for name, pod in templates(document)]
    if not found:
        return [Finding("pod-manifest-unreadable", str(path), "no pod template")]
    return [Finding("pod-not-restricted", f"{Path(path).name} ({name})", problem)
            for name, pod in found for problem in pod_faults(pod)]


def check(context):
    """The example Deployment's breaks of the restricted Standard."""
    return manifest_faults(MANIFEST)
