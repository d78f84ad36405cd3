#!/usr/bin/python3
"""Runs every workflow preset of CMakePresets.json (warnings as errors, as
CI sets CXXFLAGS): the native one, the sanitized one and clang's, each
then held to how it must be built (sanitizer_runtimes.py, cxx_library.py),
and each target's, its suite under its emulator. The README's test command
is run as written, on a configure made afresh (its cache removed, as
--fresh does), in place of its workflow; then the README's build command,
as written, must build the program and run it. Ends by holding what ran
to what is meant to: every workflow once, every release target's among
them, the README's commands each once; and each toolchain file's install
line holds the packages of the compiler and the emulator its build ran,
which a machine that has them already would not miss. Stops at the first
step that fails, named.

Usage: .ci/workflows.py   (from .ci/run, at the top of the tree)
"""

import re
import subprocess
import sys
from pathlib import Path

from release_model import ROOT, documents, dpkg, presets
from release_model.facts import facts
from release_model.texts import pass_text

# What a workflow's builds must be, looked at once it has passed.
AFTER = {
    "sanitize": [".ci/sanitizer_runtimes.py", "build/sanitize/status-feed",
                 "build/sanitize/tests/status-feed-tests"],
    "clang-libc++": [".ci/cxx_library.py", "build/clang-libc++/status-feed",
                     "build/clang-libc++/status-feed-static"],
}


def run(*words, **options):
    if subprocess.run(words, cwd=ROOT, check=False, **options).returncode != 0:
        sys.exit(f"workflows: {' '.join(words)} failed")


def built_and_run(command):
    """The README's build command, as written: it builds the program and
    runs it, its passes read after the build's own output and cut off
    after a megabyte (a reader gone ends it)."""
    with subprocess.Popen(["bash", "-c", command], cwd=ROOT, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as running:
        try:
            seen = b""
            while len(seen) < 1_000_000:
                chunk = running.stdout.read(65536)
                if not chunk:
                    break
                seen += chunk
        finally:
            running.stdout.close()
            running.kill()
    return pass_text().encode() * 3 in seen


def installed_by(named):
    """The packages named, and those each depends on directly, which
    installing it installs."""
    found = set(named)
    for package in named:
        said = subprocess.run(["dpkg-query", "--show", "--showformat", "${Depends}", package],
                              capture_output=True, text=True, check=False).stdout
        found |= {re.split(r"[\s:(]", each.strip())[0] for each in re.split(r"[,|]", said)}
    return found


def uninstalled_tools():
    """Each build's compiler and emulator whose package its toolchain's
    install line ("# Debian packages:") does not name."""
    for preset in presets.load()["configurePresets"]:
        toolchain = preset.get("toolchainFile")
        folder = preset.get("binaryDir", "").replace("${sourceDir}", str(ROOT))
        if not toolchain or not (Path(folder) / "CMakeCache.txt").is_file():
            continue
        toolchain = Path(toolchain.replace("${sourceDir}", str(ROOT)))
        line = re.search(r"^# Debian packages: (.*)$", toolchain.read_text(encoding="utf-8"),
                         re.MULTILINE)
        named = installed_by({word.split(":")[0] for word in (line.group(1).split() if line else [])})
        cache = (Path(folder) / "CMakeCache.txt").read_text(encoding="utf-8")
        tools = re.findall(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.MULTILINE)
        if (Path(folder) / "release-facts.txt").is_file():
            tools += facts(folder).get("emulator", "").split()[:1]
        for tool in tools:
            package = dpkg.owner(tool)
            if package not in named:
                yield f"{toolchain.name}: {tool} is {package}'s, which its install line lacks"


def main():
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    readme = ROOT / "README.md"
    test = documents.command(readme, r"^cmake --workflow ")
    build = documents.command(readme, r"^cmake --preset ")
    meant = [preset["name"] for preset in presets.load()["workflowPresets"]]
    ran, readme_ran = [], []
    for name in meant:
        if test == f"cmake --workflow --preset {name}":
            (ROOT / "build" / name / "CMakeCache.txt").unlink(missing_ok=True)
            run("bash", "-c", test)
            readme_ran.append(test)
        else:
            run("cmake", "--workflow", "--preset", name, "--fresh")
        if name in AFTER:
            run(*AFTER[name])
            print(f"{name}: its programs are built as the preset says")
        ran.append(name)
    if not built_and_run(build):
        sys.exit(f"workflows: the README's build command, {build}, does not build and run the "
                 "program")
    readme_ran.append(build)
    untested = [name for name, _, _ in presets.targets() if name not in ran]
    if sorted(ran) != sorted(set(meant)) or untested or readme_ran != [test, build]:
        sys.exit(f"workflows: ran {ran} and the README's {readme_ran}, where CMakePresets.json "
                 f"has {meant}; targets whose suite did not run: {untested}")
    missing = list(uninstalled_tools())
    if missing:
        sys.exit("workflows: " + "; ".join(missing))
    print(f"workflows: {len(ran)} run, every target's suite among them; the README's test "
          "command passed, and its build command builds and runs the program; each "
          "toolchain's install line names its compiler's and emulator's packages")


if __name__ == "__main__":
    main()
