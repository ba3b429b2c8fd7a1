# Sourced by the scripts that install packages or need root: the one place that decides whether
# a command runs through sudo.
#   as_root COMMAND...         runs COMMAND as root (through sudo when not root already)
#   install_packages PKG...    apt-get installs the packages that are missing, quietly
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

install_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # apt-get is quiet here, and an install can take a minute: say what is coming.
  echo "Installing with apt-get: ${missing[*]}"
  if [ -z "${TORVA_APT_UPDATED:-}" ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    TORVA_APT_UPDATED=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
