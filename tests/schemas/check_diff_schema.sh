#!/usr/bin/env bash
# The --diff document validated against its schema on pairs made by the tool's own edits, and a
# document with another format version or an unknown field refused by the schema.
# Usage: check_diff_schema.sh TORVA DEMO_IMAGE DEMO_INPUTS SCHEMA
set -euo pipefail
torva=$1 demo=$2 inputs=$3 schema=$4

if ! python3 -c 'import jsonschema' 2>/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "python3-jsonschema is missing" >&2
    exit 1
  fi
  echo "python3-jsonschema is not installed; skipped"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$demo" old.bin
cp "$inputs"/* .

# Each new image, and its --diff against old.bin.
make_pair() {
  local name=$1
  shift
  cp old.bin "$name.bin"
  if [ $# -gt 0 ]; then "$torva" "$@" "$name.bin" -q; fi
  local status=0
  "$torva" --diff --json old.bin "$name.bin" >"$name.json" || status=$?
  [ "$status" -le 1 ] || { echo "--diff of $name ended with $status" >&2; exit 1; }
}
make_pair same
make_pair added --add pci=lan.rom
make_pair released --release acpi
make_pair logo --add logo=pic.bmp
make_pair flipped
printf '\x5a' | dd of=flipped.bin bs=1 seek=$((0x32100)) conv=notrunc status=none
"$torva" --diff --json old.bin flipped.bin >flipped.json || true
head -c 131072 old.bin >half.bin
cat half.bin half.bin half.bin half.bin >double.bin
"$torva" --diff --json old.bin double.bin >double.json || true

python3 - "$schema" ./*.json <<'PY'
import copy, json, sys
from jsonschema import Draft7Validator

with open(sys.argv[1]) as f:
    schema = json.load(f)
Draft7Validator.check_schema(schema)
validator = Draft7Validator(schema)
failed = False
for path in sys.argv[2:]:
    with open(path) as f:
        document = json.load(f)
    errors = list(validator.iter_errors(document))
    for error in errors:
        print(f"{path}: {error.json_path}: {error.message}")
        failed = True
    # A document of another version, or with a field the schema does not know, is refused.
    other = copy.deepcopy(document)
    other["formatVersion"] = document["formatVersion"] + 1
    extra = copy.deepcopy(document)
    extra["unknown"] = 1
    for name, changed in (("another version", other), ("an unknown field", extra)):
        if validator.is_valid(changed):
            print(f"{path}: the schema takes {name}")
            failed = True
print(f"{len(sys.argv) - 2} --diff documents checked")
sys.exit(1 if failed else 0)
PY
