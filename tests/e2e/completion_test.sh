#!/usr/bin/env bash
# Checks the bash completion script by driving its function as bash does: usage:
#   completion_test.sh <completions/torva.bash>
set -uo pipefail
source "$1"
compopt() { :; }  # only valid inside a completion that bash itself started

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# Splits `line` into COMP_WORDS the way bash does: at blanks, and into runs of the characters
# of COMP_WORDBREAKS and runs of other characters; the cursor is at the end of the line.
split_like_bash() {
  local line="$1" breaks="\"'@><=;|&(:" word="" i c kind last=blank
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c="${line:i:1}"
    if [[ "$c" == [[:blank:]] ]]; then
      kind=blank
    elif [[ "$breaks" == *"$c"* ]]; then
      kind=break
    else
      kind=word
    fi
    if [[ $kind != blank && $kind == "$last" ]]; then
      word+="$c"
    else
      [[ $last != blank ]] && COMP_WORDS+=("$word")
      word="$c"
    fi
    last=$kind
  done
  if [[ $last != blank ]]; then COMP_WORDS+=("$word"); else COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
}

# The replies for `line`, and the line as bash leaves it when there is exactly one reply (the
# current piece replaced by it).
complete_line() {
  split_like_bash "$1"
  COMPREPLY=()
  _torva
  replies="${COMPREPLY[*]}"
  completed=""
  if [[ ${#COMPREPLY[@]} -eq 1 ]]; then
    local piece="${COMP_WORDS[COMP_CWORD]}"
    completed="${1%"$piece"}${COMPREPLY[0]}"
  fi
}

# expect WANT LINE: the replies for LINE are WANT.
expect() {
  complete_line "$2"
  [[ "$replies" == "$1" ]] || fail "completing '$2': got '$replies', want '$1'"
}

# expect_line WANT LINE: completing LINE leaves WANT on the command line.
expect_line() {
  complete_line "$2"
  [[ "$completed" == "$1" ]] || fail "completing '$2': left '$completed' ($replies), want '$1'"
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch image.bin pic.bmp lost+found.txt
mkdir parts

# Scripting options, and which interface a first argument selects.
expect "--verify --version" "torva --v"
expect "--list" "torva --li"
expect "--extract --extract-all" "torva --ext"
expect "--dry-run" "torva --add vga=v.rom --dr"
expect "--dry-run" "torva -o out.bin --add vga=v.rom --dr"
expect "--strict" "torva --add vga=v.rom --str"
expect "image.bin" "torva --list im"
expect "parts/" "torva --extract-all pa"
expect "image.bin" "torva --output im"
expect "auto always never" "torva --list --color "
expect "always" "torva --list --color=al"
expect_line "torva --list --color=always" "torva --list --color=al"

# KIND=FILE and SEL=FILE: the kind with its "=", then the file after it, nothing escaped.
expect "oem0= oem1= oem2= oem3= oem4= oem5= oem6= oem7=" "torva --add oem"
expect_line "torva --add vga=" "torva --add vg"
expect_line "torva --add vga=pic.bmp" "torva --add vga=pi"
expect "=image.bin =pic.bmp =lost+found.txt =parts/" "torva --add vga="
expect_line "torva --extract logo=pic.bmp" "torva --extract logo=pi"
expect_line "torva --extract vga:2=pic.bmp" "torva --extract vga:2=pi"
expect_line "torva --extract system=" "torva --extract sys"
expect_line "torva --add vga=parts/" "torva --add vga=pa"
# Only what each takes: "other=" to add, "other:" (with a segment) to select, no "system" to
# add or release.
expect "" "torva --add sys"
expect "other=" "torva --add oth"
expect "other:" "torva --extract oth"
expect "other:" "torva --release oth"
expect "" "torva --release sys"
expect "bootvga=" "torva --add boo"
expect "bootvga=" "torva --extract boo"
expect "" "torva --release boo"
expect "vga" "torva --release vg"

# The legacy command line: its options in any letter case, operands and release or extract.
expect "/logo /logo1 /logo2 /logo3 /logo4 /logo5 /logo6 /logo7" "torva image.bin /lo"
expect "/logo /logo1 /logo2 /logo3 /logo4 /logo5 /logo6 /logo7" "torva image.bin /LO"
expect "/err" "torva /er"
expect "/cpucode" "torva /err /cpu"
expect "" "torva image.bin /er"
expect "/D" "torva image.bin /d"
expect "pic.bmp" "torva image.bin /logo pi"
expect "release" "torva image.bin /vga rel"
expect "extract" "torva image.bin /vga ext"
expect "" "torva image.bin /D rel"
expect "image.bin" "torva /err im"
expect "" "torva image.bin --li"
expect "/vga" "torva -- --odd.bin /vg"
# A path that no option begins: file names.
mkdir -p "$scratch/sub"
expect "$scratch/sub/" "torva image.bin /vga $scratch/su"

# Without COMP_LINE (an older caller), the words as given.
unset COMP_LINE COMP_POINT
COMP_WORDS=(torva --add vga=im)
COMP_CWORD=2
COMPREPLY=()
_torva
[[ "${COMPREPLY[*]}" == "vga=image.bin" ]] || fail "without COMP_LINE: got '${COMPREPLY[*]}'"

# The inspections and --apply.
expect "--diff" "torva --di"
expect "--map" "torva --ma"
expect "image.bin" "torva --map --svg im"
expect "image.bin" "torva --apply im"

[[ $failures -eq 0 ]] || { echo "$failures completion check(s) failed" >&2; exit 1; }
echo "completion: every check passed"
