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
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "--list --verify --json --quiet --color= --help --version --" \
      -- "$cur"))
    [[ ${#COMPREPLY[@]} -eq 1 && "${COMPREPLY[0]}" == *= ]] && compopt -o nospace
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _torva torva
