"""The release checks, one program.

Usage: .ci/release                  the self-test, then every check: those
                                    of a release's build on the packages
                                    the reproducible check builds from the
                                    last commit, man-page and exe on build/
       .ci/release NAME... [BUILT]  the checks named, or with BUILT alone
                                    every check, on the release built in
                                    BUILT (a folder of build folders;
                                    default: build)
       .ci/release --list           every check, in the order a run takes
                                    them, with what it holds
       .ci/release --self-test      every look proven on its fixtures,
                                    without a release build
       .ci/release --explain NAME   what a finding means
Prints each check's findings, named, and exits 1 when there is one.
"""

import sys
import tempfile
from pathlib import Path

from release_checks import Context, runner, selftest
from release_model import ROOT


def main(args):
    if args == ["--list"]:
        for name, module in runner.checks().items():
            print(f"{name:16} {runner.first_line(module)}")
        return 0
    if args == ["--self-test"]:
        found = selftest.prove()
        runner.report("self-test", found)
        return runner.verdict({"self-test": found})
    if len(args) == 2 and args[0] == "--explain":
        explained = runner.explanations().get(args[1])
        if explained is None:
            print(f"no finding is named {args[1]}: the names are in .ci/release's output",
                  file=sys.stderr)
            return 2
        print(f"{args[1]}: {explained}")
        return 0
    if any(arg.startswith("-") for arg in args):
        print(__doc__, file=sys.stderr)
        return 2
    held = runner.checks()
    names = [arg for arg in args if arg in held]
    rest = [arg for arg in args if arg not in held]
    if len(rest) > 1 or (rest and rest != args[-1:]):
        print(f"no check is named {rest[0]}: .ci/release --list names them", file=sys.stderr)
        return 2
    whole = not args
    built = Path(rest[0]).resolve() if rest else ROOT / "build"
    with tempfile.TemporaryDirectory(prefix="status-feed-release.") as work:
        work = Path(work)
        findings = {}
        if whole:
            findings["self-test"] = selftest.prove()
            runner.report("self-test", findings["self-test"])
            findings["order"] = runner.order_findings()
            runner.report("order", findings["order"])
        rebuilt = work / "release" / "status-feed" / "build"

        def context_of(module):
            folder = Path(tempfile.mkdtemp(dir=work))
            if whole and module.READS == "release":
                return Context(rebuilt, folder)
            return Context(built, folder, rebuild_into=work / "release" if whole else None)

        findings.update(runner.run([(name, held[name]) for name in names or held], context_of))
        return runner.verdict(findings)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
