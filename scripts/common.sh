# Sourced by the other scripts: installs missing packages once, then stays quiet.
# shellcheck shell=bash
mollwick_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages of the named purposes (groups of scripts/debian-packages.txt),
# one per line; every group when none is named.
mollwick_packages() {
  awk -v wanted=" $* " '
    /^[[:space:]]*(#|$)/ { next }
    /^\[.*\]$/ { group = substr($0, 2, length($0) - 2); next }
    wanted == "  " || index(wanted, " " group " ") { if (!seen[$1]++) print $1 }
  ' "$mollwick_root/scripts/debian-packages.txt"
}

# Installs what the named purposes need and is missing.
mollwick_ensure_packages() {
  local missing=()
  local p
  while read -r p; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done < <(mollwick_packages "$@")
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}" >&2
    bash "$mollwick_root/scripts/setup.sh" "$@"
  fi
}
