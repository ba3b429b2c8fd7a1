#!/usr/bin/env bash
# Checks the bash completion script: usage: completion_test.sh <completions/torva.bash>
set -euo pipefail
source "$1"

complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _torva
  echo "${COMPREPLY[*]}"
}

expect() {
  local want="$1"
  shift
  local got
  got="$(complete_words "$@")"
  if [[ "$got" != "$want" ]]; then
    echo "completing '$*': got '$got', want '$want'" >&2
    exit 1
  fi
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch image.bin
expect "--verify --version" torva --v
expect "--list" torva --li
expect "--extract --extract-all" torva --ext
expect "--dry-run" torva --add vga=v.rom --dr
expect "--strict" torva --add vga=v.rom --str
expect "oem0= oem1= oem2= oem3= oem4= oem5= oem6= oem7=" torva --add oem
expect "vga" torva --release vg
expect "" torva --add sys
expect "system=" torva --extract sys
expect "vga=image.bin" torva --add vga=im
mkdir parts
expect "parts" torva --extract-all pa
expect "auto always never" torva --list --color ""
expect "always" torva --list --color = al
expect "always" torva --list --color=al
expect "image.bin" torva --list im
expect "--diff" torva --di
expect "--map" torva --ma
expect "image.bin" torva --map --svg im
expect "image.bin" torva --apply im
# The legacy command line completes file names only.
expect "image.bin" torva /err im
expect "" torva image.bin --li
