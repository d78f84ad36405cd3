"""Checks a built status-feed.exe as the platform's own toolchain would set
it up: a console program (subsystem Windows CUI, version 6.0, OS version
6.0), ASLR, DEP, NO_SEH (and no SEH frame in its code), terminal-server
aware, a right header checksum, no link time stamp (the build's; stripping
stamps a packaged one with the release's time), only system DLLs, no
console control handler of its own and no call of the C runtime's signal()
but its start-up's own, a version resource with the release's numbers, the
product's name and the license's copyright line and holder, and its
application manifest.

The release's name, description and version are the facts its build
wrote (release-facts.txt). The exe and packages checks run it
(exe_faults()).
"""

import functools
import re
from xml.etree import ElementTree

import pefile

from release_checks import Finding
from release_model import ROOT
from release_model.code import listing
from release_model.pe import section_names

CUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
CHARACTERISTICS = ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT",
                   "IMAGE_DLLCHARACTERISTICS_NO_SEH",
                   "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"]
DLLS = ["ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll"]
SUPPORTED_OS = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
                "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}  # 10 and 11
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
# VS_FIXEDFILEINFO's flags that say the build is not a release's.
VS_FF_DEBUG, VS_FF_PRERELEASE, VS_FF_PATCHED, VS_FF_PRIVATEBUILD, VS_FF_SPECIALBUILD = (
    0x1, 0x2, 0x4, 0x8, 0x20)


def release_version(facts):
    """The release's version, as its three numbers."""
    return re.fullmatch(r"(\d+)\.(\d+)\.(\d+)", facts["version"]).groups()


def copyright_line():
    text = (ROOT / "LICENSE").read_text(encoding="utf-8")
    return re.search(r"^Copyright .*$", text, re.MULTILINE).group(0)


def holder():
    """Who the license's copyright line names."""
    return re.sub(r"^Copyright (\(c\) )?[0-9, -]+", "", copyright_line())


@functools.cache
def code(path):
    """The .exe's code, disassembled once for every check that reads it."""
    return listing("i686-w64-mingw32-objdump", path)


def headers(pe, strip):
    header = pe.OPTIONAL_HEADER
    if header.Subsystem != CUI:
        yield f"subsystem {header.Subsystem}, not Windows CUI ({CUI})"
    for what, major, minor in (
            ("subsystem", header.MajorSubsystemVersion, header.MinorSubsystemVersion),
            ("OS", header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion)):
        if (major, minor) != (6, 0):
            yield f"{what} version {major}.{minor}, not 6.0"
    for flag in CHARACTERISTICS:
        if not header.DllCharacteristics & pefile.DLL_CHARACTERISTICS[flag]:
            yield f"not {flag.removeprefix('IMAGE_DLLCHARACTERISTICS_')}"
    if header.CheckSum != pe.generate_checksum():
        yield f"header checksum {header.CheckSum:#x}, not {pe.generate_checksum():#x}"
    # Stripping stamps the release's time (SOURCE_DATE_EPOCH) into a
    # packaged .exe, which two builds then share.
    if not strip and pe.FILE_HEADER.TimeDateStamp != 0:
        yield f"a link time stamp ({pe.FILE_HEADER.TimeDateStamp})"


def imports(pe):
    dlls = sorted(entry.dll.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    if dlls != DLLS:
        yield f"imports {', '.join(dlls)}, not {', '.join(DLLS)}"
    names = {item.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT
             for item in entry.imports if item.name}
    # The C runtime start-up imports signal() to read handlers when a fault
    # comes; a handler for console events would be the program's own.
    if "SetConsoleCtrlHandler" in names:
        yield "a console control handler of its own (imports SetConsoleCtrlHandler)"
    if "CryptGenRandom" not in names:
        yield "no stack guard from the system's random numbers (no CryptGenRandom)"


# A store to %fs:0, the head of the thread's list of SEH frames, which is
# how code registers one (mov %esp,%fs:0x0 and the like). Only that
# address: bytes of data in .text that decode as some other use of %fs
# (sub %eax,%fs:(%eax)) register nothing.
SEH_STORE = re.compile(r"\smov[lw]?\s+%\w+,\s*%fs:0x0\s*$")


def seh_frames_in(disassembly):
    for line in disassembly.splitlines():
        if SEH_STORE.search(line):
            yield f"an SEH frame written: {line.strip()}"


def seh_frames(path):
    """NO_SEH is true only while the code writes no SEH frame."""
    yield from seh_frames_in(code(path))


def signal_callers(path):
    """The C runtime's start-up calls signal() from its fault filter, to read
    the handler a fault would meet; any other caller would set one (such as
    SIGBREAK's, which the runtime's console handler obeys)."""
    function = None
    for line in code(path).splitlines():
        label = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if label:
            function = label.group(1)
        elif re.search(r"\scall\s+\w+ <_signal>", line) and \
                function != "__gnu_exception_handler@4":
            yield f"signal() called from {function}"


def resources(pe, kind):
    entries = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    return [entry for group in entries if group.id == pefile.RESOURCE_TYPE[kind]
            for entry in group.directory.entries]


def version_resource(pe, facts):
    if not resources(pe, "RT_VERSION"):
        yield "no version resource"
        return
    major, minor, patch = (int(part) for part in release_version(facts))
    fixed = pe.VS_FIXEDFILEINFO[0]
    wanted = (major << 16 | minor, patch << 16)
    for what in ("File", "Product"):
        got = (getattr(fixed, what + "VersionMS"), getattr(fixed, what + "VersionLS"))
        if got != wanted:
            shown = f"{got[0] >> 16}.{got[0] & 0xffff}.{got[1] >> 16}.{got[1] & 0xffff}"
            yield f"{what.upper()}VERSION {shown}, not the release's {major}.{minor}.{patch}.0"
    flags = fixed.FileFlags & fixed.FileFlagsMask
    for flag, name in ((VS_FF_DEBUG, "debug"), (VS_FF_PRERELEASE, "prerelease"),
                       (VS_FF_PATCHED, "patched"), (VS_FF_PRIVATEBUILD, "private build"),
                       (VS_FF_SPECIALBUILD, "special build")):
        if flags & flag:
            yield f"its version resource is flagged {name}"
    tables = [table for info in pe.FileInfo[0] if info.Key == b"StringFileInfo"
              for table in info.StringTable]
    strings = {key.decode(): value.decode() for table in tables
               for key, value in table.entries.items()}
    # Windows finds the strings through the language and code page that
    # VarFileInfo's Translation names: the table must be named for them.
    translations = [(language, page) for info in pe.FileInfo[0] if info.Key == b"VarFileInfo"
                    for var in info.Var for value in var.entry.values()
                    for language, page in [(int(value.split()[0], 16), int(value.split()[1], 16))]]
    names = [table.LangID.decode().lower() for table in tables]
    if [f"{language:04x}{page:04x}" for language, page in translations] != names:
        yield f"string tables {names} where Translation names {translations}"
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != f"{major}.{minor}.{patch}":
            yield f"{key} {strings.get(key)!r}, not the release's {major}.{minor}.{patch}"
    if strings.get("LegalCopyright") != copyright_line():
        yield f"LegalCopyright {strings.get('LegalCopyright')!r}, not {copyright_line()!r}"
    product = facts["name"]
    for key, want in (("ProductName", product), ("InternalName", product),
                      ("OriginalFilename", product + ".exe"), ("CompanyName", holder()),
                      ("FileDescription", facts["description"])):
        if strings.get(key) != want:
            yield f"{key} {strings.get(key)!r}, not {want!r}"


def manifest(pe, facts):
    """The manifest Windows reads when it creates the process: RT_MANIFEST 1."""
    found = [entry for entry in resources(pe, "RT_MANIFEST") if entry.id == 1]
    if not found:
        yield "no RT_MANIFEST resource with id 1"
        return
    language = found[0].directory.entries[0].data.struct
    yield from manifest_faults(pe.get_data(language.OffsetToData, language.Size), facts)
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
        yield f"machine {pe.FILE_HEADER.Machine:#x}, where the manifest says x86"


def manifest_text(pe):
    found = [entry for entry in resources(pe, "RT_MANIFEST") if entry.id == 1]
    if not found:
        return None
    language = found[0].directory.entries[0].data.struct
    return pe.get_data(language.OffsetToData, language.Size)


def manifest_faults(text, facts):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        # Windows refuses to start a program whose manifest it cannot parse.
        yield f"the manifest is not well-formed XML: {error}"
        return
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        yield f"the manifest's root is {root.tag} {root.attrib}, not an assembly of version 1.0"
    major, minor, patch = release_version(facts)
    identity = root.find(ASM_V1 + "assemblyIdentity")
    want = {"type": "win32", "name": facts["name"], "version": f"{major}.{minor}.{patch}.0",
            "processorArchitecture": "x86"}
    if identity is None or identity.attrib != want:
        yield f"the manifest names {None if identity is None else identity.attrib}, not {want}"
    level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                      f"{ASM_V3}requestedExecutionLevel")
    if level is None or level.attrib != {"level": "asInvoker", "uiAccess": "false"}:
        yield f"the manifest's trust level is {None if level is None else level.attrib}, " \
              "not asInvoker without uiAccess"
    systems = {os.get("Id") for os in root.iter(COMPATIBILITY + "supportedOS")}
    if systems != SUPPORTED_OS:
        yield f"the manifest supports {sorted(systems)}, not Vista to 11"


def stripped(pe, path):
    if pe.FILE_HEADER.NumberOfSymbols:
        yield f"not stripped: {pe.FILE_HEADER.NumberOfSymbols} symbols"
    debug = [name for name in section_names(pe) if name.startswith(".debug")]
    if debug:
        yield "not stripped: " + ", ".join(debug)


FINDINGS = {
    "exe-headers": "The .exe's headers are not those of a console program for Windows 6.0 "
                   "and later with ASLR, DEP, no SEH and a right checksum: Windows starts it "
                   "otherwise, or without those protections.",
    "exe-imports": "The .exe imports a DLL that is not the system's, a console control handler "
                   "of its own, or lacks the random numbers its stack guard is seeded from.",
    "exe-seh-frame": "The .exe's code writes an SEH frame while its header says NO_SEH.",
    "exe-signal-caller": "A function of the .exe other than the C runtime's fault filter calls "
                         "signal(): a handler of its own, which the program must not have.",
    "exe-version-resource": "The .exe's version resource does not give the release's version, "
                            "name, description and copyright, as Explorer's Details tab shows "
                            "them.",
    "exe-manifest": "The .exe's manifest is not the release's: its identity, trust level "
                    "(asInvoker), or supported systems (Vista to 11) differ.",
    "exe-not-stripped": "The .exe the .zip ships has symbols or debugging sections left.",
}


def exe_faults(path, facts, strip=False):
    """Every finding of one .exe, against its build's facts; with STRIP, as
    the .zip ships it."""
    pe = pefile.PE(str(path))
    looks = [("exe-headers", headers(pe, strip)), ("exe-imports", imports(pe)),
             ("exe-seh-frame", seh_frames(path)),
             ("exe-version-resource", version_resource(pe, facts)),
             ("exe-manifest", manifest(pe, facts)),
             ("exe-not-stripped", stripped(pe, path)) if strip
             else ("exe-signal-caller", signal_callers(path))]
    return [Finding(name, str(path), fault) for name, look in looks for fault in look]
