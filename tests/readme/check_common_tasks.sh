#!/usr/bin/env bash
# Runs the command lines of the README's "Common tasks" as written, in order, on a fresh copy of
# the demo image and its sample inputs, with the built tool first on the PATH. Each line must end
# with status 0, print no warning, usage text or error, and show that it did what it names: an
# "Adding" line for each file it adds, the listing for /D, the message of each extract (whose file
# must then exist) and release, and the question and the slot chosen by a one-character answer.
#   check_common_tasks.sh README.md TORVA_BINARY DEMO_IMAGE DEMO_INPUTS_DIR
set -uo pipefail
readme=$(realpath "$1")
tool_dir=$(dirname "$(realpath "$2")")
demo_image=$(realpath "$3")
demo_inputs=$(realpath "$4")

work=$(mktemp -d "${TMPDIR:-/tmp}/torva-tasks-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$demo_image" "$work/demo.bin"
cp "$demo_inputs"/* "$work/"
cd "$work"
export PATH="$tool_dir:$PATH"

# The indented lines of the section, code blocks in Markdown.
mapfile -t commands < <(awk '/^## /{inside = ($0 == "## Common tasks")} inside && /^    [^ ]/ {
  sub(/^    /, ""); print }' "$readme")
if [ ${#commands[@]} -lt 5 ]; then
  echo "found only ${#commands[@]} command lines under \"## Common tasks\" in $readme" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $command"$'\n'"  $1"$'\n'"  output:"$'\n'"$output" | sed '3,$s/^/    /'
  failures=$((failures + 1))
}

for command in "${commands[@]}"; do
  # The words of the torva command, after any "echo ... |" and before any "||".
  line=${command%%||*}
  line=${line##*| }
  read -r -a words <<<"$line"
  while [ ${#words[@]} -gt 0 ] && [[ ${words[0]} == *=* ]]; do words=("${words[@]:1}"); done
  if [ "${words[0]:-}" != torva ]; then
    output=""
    fail "not a torva command"
    continue
  fi
  expected=()
  previous=""
  for word in "${words[@]:1}"; do
    lower=${word,,}
    if [ "$lower" = extract ]; then
      expected+=("is extracted to ")
    elif [ "$lower" = release ]; then
      expected+=("ROM is release")
    elif [ "$lower" = /d ]; then
      expected+=("BIOS component")
    elif [[ $previous == /* && $previous != /err && -f $word && $word != demo.bin ]]; then
      expected+=("Adding $word ")
    fi
    previous=$lower
  done
  # A one-character answer piped in picks a slot: the tool must ask, and name that slot.
  if [[ $command =~ ^echo\ ([0-9A-Za-z])\ \| ]]; then
    slot=${BASH_REMATCH[1]}
    expected+=("Enter a choice:" "-${slot^^}] ROM is ")
  fi

  output=$(bash -c "$command" 2>&1 </dev/null)
  status=$?
  echo "\$ $command"
  if [ $status -ne 0 ]; then
    fail "status $status"
    continue
  fi
  for text in "Syntax:" "Can't" "CAUTION" "Not found" "not BIOS" "error" "Not VGA" "Not settype"; do
    if grep -qF -- "$text" <<<"$output"; then fail "printed \"$text\""; fi
  done
  for text in "${expected[@]}"; do
    # The 80-column console may wrap a message: compare without line ends.
    if ! tr -d '\n' <<<"$output" | grep -qF -- "$text"; then fail "did not print \"$text\""; fi
  done
  for name in $(tr -d '\n' <<<"$output" | grep -oE 'is extracted to [^ ]+' | cut -d' ' -f4); do
    [ -f "$name" ] || fail "extracted file $name does not exist"
  done
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) of the README's common tasks failed" >&2
  exit 1
fi
echo "all ${#commands[@]} common tasks of the README ran as written"
