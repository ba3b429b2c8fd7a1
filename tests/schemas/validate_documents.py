#!/usr/bin/env python3
"""Validates JSON documents that torva printed against the schemas of schemas/.

    validate_documents.py SCHEMA_DIR DOCUMENT FILE [DOCUMENT FILE]...

DOCUMENT names the schema (SCHEMA_DIR/DOCUMENT.schema.json). Prints one line per problem.
Exit status: 0 every document is valid, 1 a problem was found, 2 the validator cannot run
(no jsonschema module, a schema missing or not itself valid).
"""
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    print("the Python module jsonschema is missing (python3-jsonschema)", file=sys.stderr)
    sys.exit(2)


def problems_of(schema_dir, document, path):
    schema_path = os.path.join(schema_dir, document + ".schema.json")
    with open(schema_path, encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft7Validator.check_schema(schema)
    with open(path, encoding="utf-8") as file:
        try:
            instance = json.load(file)
        except json.JSONDecodeError as error:
            return [f"{path}: not JSON: {error}"]
    validator = jsonschema.Draft7Validator(schema)
    found = []
    for error in sorted(validator.iter_errors(instance), key=lambda e: list(e.absolute_path)):
        where = "/".join(str(part) for part in error.absolute_path) or "(the document)"
        found.append(f"{path}: {document}: {where}: {error.message}")
    return found


def main(arguments):
    if len(arguments) < 3 or len(arguments) % 2 == 0:
        print(__doc__, file=sys.stderr)
        return 2
    schema_dir = arguments[0]
    found = []
    try:
        for document, path in zip(arguments[1::2], arguments[2::2]):
            found += problems_of(schema_dir, document, path)
    except (OSError, json.JSONDecodeError, jsonschema.SchemaError) as error:
        print(f"can't validate: {error}", file=sys.stderr)
        return 2
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
