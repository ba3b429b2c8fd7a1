# bash completion for torva: the scripting interface (a first argument that is one of its
# options) and the legacy command line (an image name or a /option first).

# The words of the command line up to the cursor as they were typed, with the pieces that bash
# splits off at "=", ":" and "@" (COMP_WORDBREAKS) joined again: sets _torva_words, _torva_cword,
# _torva_cur (the whole word at the cursor) and _torva_prefix (the part of it before the piece
# bash completes, which every reply leaves out).
_torva_split_words() {
  _torva_words=() _torva_prefix=""
  if [[ -n "${COMP_LINE+set}" ]]; then
    local line="${COMP_LINE:0:${COMP_POINT:-${#COMP_LINE}}}"
    read -ra _torva_words <<<"$line"
    [[ -z "$line" || "$line" == *[[:space:]] ]] && _torva_words+=("")
  else
    _torva_words=("${COMP_WORDS[@]:0:COMP_CWORD+1}")
  fi
  _torva_cword=$((${#_torva_words[@]} - 1))
  _torva_cur="${_torva_words[_torva_cword]}"
  local piece="${COMP_WORDS[COMP_CWORD]}"
  [[ "$_torva_cur" == *"$piece" ]] && _torva_prefix="${_torva_cur%"$piece"}"
}

# Sets COMPREPLY to the candidates (whole words) that begin with the current word, each without
# the part before the piece bash completes.
_torva_reply() {
  local candidate
  COMPREPLY=()
  for candidate in "$@"; do
    [[ "$candidate" == "$_torva_cur"* ]] && COMPREPLY+=("${candidate#"$_torva_prefix"}")
  done
}

# File names (directories only with -d) after `before`: the candidates are before + name.
_torva_files() {
  local before="$1" kind="${2:--f}" names=() name
  mapfile -t names < <(compgen "$kind" -- "${_torva_cur#"$before"}")
  local candidates=()
  for name in "${names[@]}"; do
    [[ -d "$name" && "$name" != */ ]] && name+="/"
    candidates+=("$before$name")
  done
  _torva_reply "${candidates[@]}"
  # A directory is completed further: no space after it.
  local reply
  for reply in "${COMPREPLY[@]}"; do
    [[ "$reply" == */ ]] && compopt -o nospace 2>/dev/null
  done
}

_torva() {
  local _torva_words _torva_cword _torva_cur _torva_prefix
  _torva_split_words
  local cur="$_torva_cur" prev="${_torva_words[_torva_cword-1]}" first="${_torva_words[1]}"

  # Kinds that --add takes (and "other", with its load address, and "bootvga"); --extract and
  # --release select these, "other:" with a segment, and --extract the system BIOS and bootvga.
  local kinds="vga pci isa logo cpucode epa acpi acpitbl vsa hpm hpc vrs fnt0 fnt1 fnt2 fnt3
    fnt4 fnt5 ygroup mib epa1 epa2 epa3 epa4 epa5 epa6 epa7 logo1 logo2 logo3 logo4 logo5 logo6
    logo7 oem0 oem1 oem2 oem3 oem4 oem5 oem6 oem7 xgroup tvxflash nnoprom ros"
  local legacy="/vga /ncr /aha /other /logo /D /cpucode /epa /acpi /acpitbl /vsa /pci /hpm /hpc
    /vrs /isa /fnt0 /fnt1 /fnt2 /fnt3 /fnt4 /fnt5 /ygroup /mib /epa1 /logo1 /oem0 /oem1 /oem2
    /oem3 /oem4 /oem5 /oem6 /oem7 /xgroup /btvga /epa2 /epa3 /epa4 /epa5 /epa6 /epa7 /logo2
    /logo3 /logo4 /logo5 /logo6 /logo7 /tvxflash /nnoprom /ros"

  # The legacy command line: "--" first hands the rest to it.
  local scripting=1 start=1
  if [[ $_torva_cword -gt 1 && "$first" == "--" ]]; then
    scripting=0 start=2
  elif [[ $_torva_cword -gt 1 && "$first" != --* && "$first" != -o && "$first" != -q ]]; then
    scripting=0
  elif [[ $_torva_cword -eq 1 && "$cur" == /* ]]; then
    scripting=0
  fi
  if [[ $scripting -eq 0 ]]; then
    if [[ "$cur" == /* ]]; then
      # An option where one matches (in any letter case, as the tool reads them); a path else.
      local options="$legacy" lowered="${cur,,}" option matches=()
      [[ $_torva_cword -eq $start ]] && options="/err $options"
      for option in $options; do
        [[ "${option,,}" == "$lowered"* ]] && matches+=("$option")
      done
      if [[ ${#matches[@]} -gt 0 ]]; then
        COMPREPLY=("${matches[@]}")
        return
      fi
      _torva_files ""
      return
    fi
    local option words=()
    for option in $legacy; do
      if [[ "${prev,,}" == "${option,,}" && "$option" != /D ]]; then
        words=(release extract)
        break
      fi
    done
    _torva_files ""
    local word
    for word in "${words[@]}"; do
      [[ "$word" == "$cur"* ]] && COMPREPLY+=("$word")
    done
    return
  fi

  case "$prev" in
    --color)
      _torva_reply auto always never
      return
      ;;
    --extract-all)
      _torva_files "" -d
      return
      ;;
    --output | -o | --svg | --apply)
      _torva_files ""
      return
      ;;
    --add | --extract)
      if [[ "$cur" == *=* ]]; then
        _torva_files "${cur%%=*}="
      else
        local named="$kinds other bootvga" kind candidates=()
        [[ "$prev" == --extract ]] && named="$kinds system bootvga"
        for kind in $named; do candidates+=("$kind="); done
        # A component of a type code no option names is selected by its segment.
        [[ "$prev" == --extract ]] && candidates+=("other:")
        _torva_reply "${candidates[@]}"
        compopt -o nospace 2>/dev/null
      fi
      return
      ;;
    --release)
      # shellcheck disable=SC2086
      _torva_reply $kinds other:
      [[ "${COMPREPLY[*]}" == other: ]] && compopt -o nospace 2>/dev/null
      return
      ;;
  esac
  if [[ "$cur" == --color=* ]]; then
    _torva_reply --color=auto --color=always --color=never
    return
  fi
  if [[ "$cur" == -* ]]; then
    _torva_reply --list --verify --extract --release --add --extract-all --dry-run --strict \
      --output --json --quiet --color= --help --version --diff --map --svg --apply --
    [[ ${#COMPREPLY[@]} -eq 1 && "${COMPREPLY[0]}" == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  _torva_files ""
}

complete -F _torva torva
