"""Runs checks and reports their findings: each check to its end, whatever
it finds or raises, so that one run names every finding of the tree; the
run fails when there is one."""

import importlib
import os
import pkgutil
import sys

import release_checks
from release_checks import NAME, ORDER, Finding

FINDINGS = {
    "check-raised": "A check stopped with an error instead of returning its findings: what it "
                    "had still to look at was not looked at. The error says where it stopped.",
    "finding-unexplained": "A check made a finding that its FINDINGS does not explain, so "
                           "--explain cannot say what it means: name it there.",
    "check-changed-its-process": "A check changed the runner's own environment or working "
                                 "folder, which every later check runs in (a TMPDIR set once "
                                 "moved every later check's files). The runner puts it back.",
    "check-not-in-order": "A module of release_checks has a check() that ORDER does not list, "
                          "or ORDER lists a check that no module holds: a whole run would "
                          "leave it out, or fail to find it.",
}
SHOWN = 30  # findings printed for one check; the count says how many more


def modules():
    """Every module of the package, by name, imported."""
    return {info.name: importlib.import_module(f"release_checks.{info.name}")
            for info in pkgutil.iter_modules(release_checks.__path__)}


def held():
    """Every module that is a check, by the check's name."""
    return {name.replace("_", "-"): module for name, module in modules().items()
            if callable(getattr(module, "check", None))}


def checks():
    """The checks, by their names, in ORDER."""
    found = held()
    return {name: found[name] for name in ORDER if name in found}


def order_findings(found=None, order=None):
    """Each check the modules hold (FOUND, by name) that ORDER leaves out,
    and each ORDER names that no module holds."""
    found = held() if found is None else found
    order = ORDER if order is None else order
    return [Finding("check-not-in-order", name, "held but not in ORDER" if name in found
                    else "in ORDER but held by no module")
            for name in sorted(set(found) ^ set(order))]


def explanations():
    """Every finding's explanation, by name, from every module that makes
    findings."""
    found = dict(FINDINGS)
    for module in modules().values():
        found.update(getattr(module, "FINDINGS", {}))
    return found


def first_line(module):
    return (module.__doc__ or "").strip().splitlines()[0]


def run_check(name, module, context):
    """The findings of one check; what it raises is a finding too, and so
    is a change it makes to the process every check runs in."""
    environment, folder = dict(os.environ), os.getcwd()
    try:
        found = list(module.check(context))
    except (Exception, SystemExit) as error:  # reported, named
        said = " ".join(str(error).split())[:300]
        found = [Finding("check-raised", name, f"{type(error).__name__}: {said}")]
    changed = sorted(key for key in set(environment) | set(os.environ)
                     if environment.get(key) != os.environ.get(key))
    if changed or os.getcwd() != folder:
        found.append(Finding("check-changed-its-process", name,
                             f"its environment's {', '.join(changed)}" if changed
                             else f"its working folder, {os.getcwd()}"))
        os.environ.clear()
        os.environ.update(environment)
        os.chdir(folder)
    known = getattr(module, "FINDINGS", {})
    unexplained = [Finding("finding-unexplained", name, repr(each)) for each in found
                   if not isinstance(each, Finding) or each.name not in {**known, **FINDINGS}]
    return found + unexplained


def report(name, found, out=sys.stdout):
    for each in found[:SHOWN]:
        print(f"{name}: {each}", file=out)
    if len(found) > SHOWN:
        print(f"{name}: and {len(found) - SHOWN} findings more", file=out)
    if not found:
        print(f"{name}: passed", file=out)


def run(named, context_of, out=sys.stdout):
    """Runs each (name, module) with the context context_of(module) gives;
    returns every finding, by check."""
    findings = {}
    for name, module in named:
        context = context_of(module)
        try:
            findings[name] = run_check(name, module, context)
        finally:
            context.close()
        report(name, findings[name], out)
    return findings


def verdict(findings, out=sys.stdout):
    """The run's last line, and its status: 1 when a check found anything."""
    failed = {name: found for name, found in findings.items() if found}
    if not failed:
        print(f"release checks: all passed ({len(findings)} run)", file=out)
        return 0
    names = sorted({each.name for found in failed.values() for each in found})
    print(f"release checks: {sum(map(len, failed.values()))} findings in {', '.join(failed)}: "
          f"{', '.join(names[:12])}" + (" ..." if len(names) > 12 else ""), file=out)
    return 1


def misnamed(explained):
    return [name for name in explained if not NAME.fullmatch(name)]
