"""Validates CycloneDX 1.5 JSON documents against the format's own JSON
schema (with the SPDX licence list and signature schemas it refers
to, as the CycloneDX project's library ships them in .ci/sbom), through
Debian's python3-jsonschema: a second validator beside validate.js, which
shares none of its code. Names each file that does not pass and why, and
exits 1 if one does not.

Run by Debian's own Python, isolated, so that it is Debian's package that
judges: /usr/bin/python3 -I .ci/sbom/schema_check.py FILE...
"""

import json
import sys
from pathlib import Path

import jsonschema

SCHEMAS = Path(__file__).resolve().parent / "node_modules/@cyclonedx/cyclonedx-library/res/schema"
BASE = "http://cyclonedx.org/schema/"


def validator():
    bom = json.loads((SCHEMAS / "bom-1.5.SNAPSHOT.schema.json").read_text(encoding="utf-8"))
    # The schema names the others by their file names, relative to its own
    # address; each is stored under that address and its own $id.
    store = {}
    for name in ("spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"):
        schema = json.loads((SCHEMAS / name).read_text(encoding="utf-8"))
        store[BASE + name] = store[schema["$id"]] = schema
    resolver = jsonschema.RefResolver(bom["$id"], bom, store=store)
    return jsonschema.Draft7Validator(bom, resolver=resolver,
                                      format_checker=jsonschema.FormatChecker())


def main(files):
    check = validator()
    failed = 0
    for file in files:
        try:
            document = json.loads(Path(file).read_text(encoding="utf-8"))
            error = next(iter(sorted(check.iter_errors(document), key=lambda e: list(e.path))),
                         None)
        except (OSError, ValueError) as problem:
            error = problem
        if error is not None:
            failed += 1
            where = "/".join(map(str, getattr(error, "path", [])))
            said = getattr(error, "message", str(error))
            print(f"{file}: not valid by the CycloneDX 1.5 schema at /{where}: {said[:300]}",
                  file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
