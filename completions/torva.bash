# bash completion for torva: the scripting interface (arguments beginning with "--") and image
# file names.

_torva() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"

  # Only a first argument beginning with "--" selects the scripting interface; the legacy command
  # line (an image name or a /option first) completes file names.
  if [[ $COMP_CWORD -gt 1 && "${COMP_WORDS[1]}" != --* ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  if [[ $COMP_CWORD -gt 1 && "${COMP_WORDS[1]}" == "--" ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi

  # "--color=a" comes as the words "--color", "=" and "a" where "=" breaks words.
  if [[ "$prev" == "--color" || ("$prev" == "=" && $COMP_CWORD -gt 2 &&
        "${COMP_WORDS[COMP_CWORD-2]}" == "--color") ]]; then
    COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
    return
  fi
  if [[ "$cur" == --color=* ]]; then
    COMPREPLY=($(compgen -W "auto always never" -- "${cur#--color=}"))
    return
  fi
  # The kinds that --add takes and --extract and --release name, each followed by "=" or a slot.
  local kinds="vga pci isa other logo cpucode epa acpi acpitbl vsa hpm hpc vrs fnt0 fnt1 fnt2 fnt3
    fnt4 fnt5 ygroup mib epa1 epa2 epa3 epa4 epa5 epa6 epa7 logo1 logo2 logo3 logo4 logo5 logo6
    logo7 oem0 oem1 oem2 oem3 oem4 oem5 oem6 oem7 xgroup tvxflash nnoprom ros"
  case "$prev" in
    --extract-all)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --output | -o | --svg | --apply)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --add | --extract | --release)
      if [[ "$cur" == *=* ]]; then
        # KIND=FILE: the file after the "=".
        local files
        files=($(compgen -f -- "${cur#*=}"))
        COMPREPLY=("${files[@]/#/${cur%%=*}=}")
      elif [[ "$prev" == "--release" ]]; then
        COMPREPLY=($(compgen -W "$kinds system" -- "$cur"))
      else
        local words named="$kinds"
        [[ "$prev" == "--extract" ]] && named="$kinds system"
        words=($(compgen -W "$named" -- "$cur"))
        COMPREPLY=("${words[@]/%/=}")
        compopt -o nospace 2>/dev/null
      fi
      return
      ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "--list --verify --extract --release --add --extract-all --dry-run --strict
      --output --json --quiet --color= --help --version --diff --map --svg --apply --" -- "$cur"))
    [[ ${#COMPREPLY[@]} -eq 1 && "${COMPREPLY[0]}" == *= ]] && compopt -o nospace
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _torva torva
