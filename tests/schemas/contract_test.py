#!/usr/bin/env python3
"""The JSON contract holds: real documents of the tool are valid against their schemas, and a
document whose fields change while its formatVersion stays is not.

    contract_test.py TORVA DEMO_IMAGE SCHEMA_DIR
"""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema


def documents(torva, image, work):
    shutil.copy(image, os.path.join(work, "demo.bin"))

    def run(*arguments):
        return subprocess.run([torva, *arguments], cwd=work, check=True, capture_output=True,
                              text=True).stdout

    def failing(*arguments):
        return subprocess.run([torva, *arguments], cwd=work, check=False, capture_output=True,
                              text=True).stdout

    found = {
        "list": json.loads(run("--list", "--json", "demo.bin")),
        "verify": json.loads(run("--verify", "--json", "demo.bin")),
        "edit": json.loads(run("--release", "pci", "--extract", "logo=logo.bmp", "--dry-run",
                               "--json", "demo.bin")),
        "failure": json.loads(failing("--list", "--json", "missing.bin")),
        "version": json.loads(run("--version", "--json")),
        "help": json.loads(run("--help", "--json")),
    }
    run("--release", "pci", "--output", "released.bin", "demo.bin")
    # --diff ends with status 1 when the images differ.
    found["diff"] = json.loads(failing("--diff", "--json", "demo.bin", "released.bin"))
    run("--extract-all", "parts", "demo.bin")
    with open(os.path.join(work, "parts", "manifest.json"), encoding="utf-8") as file:
        found["manifest"] = json.load(file)
    return found


def first_record(document):
    """The first record of the document's main array: a component, a problem, an operation."""
    for key in ("components", "problems", "operations", "errors"):
        if document.get(key):
            return document[key][0]
    return None


def changes(document):
    """Changed copies of `document` with the same formatVersion: (what changed, the copy)."""
    def changed(what, edit):
        copied = copy.deepcopy(document)
        edit(copied)
        return what, copied

    some_key = next(key for key in document if key not in ("document", "formatVersion"))
    yield changed("a member added", lambda d: d.update(addedField=1))
    yield changed(f"{some_key} removed", lambda d: d.pop(some_key))
    if "image" in document:
        yield changed("image given as a number", lambda d: d.update(image=5))
    if first_record(document) is not None:
        def rename(d):
            record = first_record(d)
            key = next(iter(record))
            record["renamed" + key] = record.pop(key)
        yield changed("a record's member renamed", rename)
    yield changed("the version alone raised", lambda d: d.update(formatVersion=d["formatVersion"] + 1))


def main(torva, image, schema_dir):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        found = documents(os.path.abspath(torva), image, work)
        described = {name[:-len(".schema.json")] for name in os.listdir(schema_dir)
                     if name.endswith(".schema.json")}
        if described != set(found):
            failures.append("schemas without a document, or documents without a schema: "
                            f"{sorted(described ^ set(found))}")
        for name, document in found.items():
            with open(os.path.join(schema_dir, name + ".schema.json"), encoding="utf-8") as file:
                schema = json.load(file)
            jsonschema.Draft7Validator.check_schema(schema)
            validator = jsonschema.Draft7Validator(schema)
            if document.get("document") != name or not isinstance(document.get("formatVersion"), int):
                failures.append(f"{name}: the document does not name itself and its version")
            errors = list(validator.iter_errors(document))
            if errors:
                failures.append(f"{name}: the tool's own document is invalid: {errors[0].message}")
            for what, copied in changes(document):
                if validator.is_valid(copied):
                    failures.append(f"{name}: {what}, yet it still validates")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
