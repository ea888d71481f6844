#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) as a package would, and
# checks what lands there: the file list and modes, the desktop entry and the
# AppStream metadata through their validators, the manual pages against each
# program's --help, and the installed command line on a small tree.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR APP_ID VERSION GUI(ON|OFF)
set -euo pipefail
build=$1 source=$2 app_id=$3 version=$4 gui=$5

stage=$(mktemp -d "${TMPDIR:-/tmp}/mollwick-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr

# What a plain install holds; the packages add only their changelog and
# lintian overrides.
expected=(
  usr/bin/mollwick-cli
  usr/share/bash-completion/completions/mollwick-cli
  usr/share/doc/mollwick-cli/copyright
  usr/share/man/man1/mollwick-cli.1.gz
)
if [ "$gui" = ON ]; then
  expected+=(
    usr/bin/mollwick
    "usr/share/applications/$app_id.desktop"
    usr/share/doc/mollwick/copyright
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    usr/share/man/man1/mollwick.1.gz
    "usr/share/metainfo/$app_id.metainfo.xml"
  )
fi
installed=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$installed" != "$wanted" ]; then
  fail "installed files differ from the list:"
  diff <(echo "$wanted") <(echo "$installed") >&2 || true
fi
# Programs 0755, everything else 0644, folders 0755.
odd=$(cd "$stage" && find . -mindepth 1 \( -type d ! -perm 0755 \) -o \( -type f -path './usr/bin/*' ! -perm 0755 \) \
  -o \( -type f ! -path './usr/bin/*' ! -perm 0644 \))
[ -z "$odd" ] || fail "unexpected modes: $odd"

if [ "$gui" = ON ]; then
  desktop=$usr/share/applications/$app_id.desktop
  report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
  report=$(appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $report"
  grep -qx "Exec=mollwick %F" "$desktop" || fail "the desktop entry does not start mollwick with folders"
  grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
  grep -q "<release version=\"$version\"" "$usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo's releases do not name version $version"
fi
head -n1 "$source/data/debian/changelog" | grep -qF "mollwick ($version-1)" ||
  fail "data/debian/changelog does not begin with version $version-1"
bash -n "$usr/share/bash-completion/completions/mollwick-cli" || fail "bash completion syntax"

# The options of a --help text: on a line that begins with one, the dashed
# words and their upper-case values, up to the first word of the description.
help_options() {
  awk '/^ +-/ {
    for (i = 1; i <= NF; i++) {
      word = $i
      sub(/,$/, "", word)
      if (word ~ /^-/) print word
      else if (word !~ /^[A-Z]+$/) break
    }
  }' | LC_ALL=C sort -u
}
# The options a manual page describes: the .TP entries of its OPTIONS section.
man_options() {
  zcat "$1" | awk '/^\.SH/ { inside = ($2 == "OPTIONS") } inside && prev == ".TP" { print } { prev = $0 }' |
    sed -E 's/\\-/-/g; s/\\f[BIRP]//g' |
    { grep -oE -- '(^|[ "])-{1,2}[A-Za-z0-9][A-Za-z0-9-]*' || true; } | sed -E 's/^[ "]//' |
    LC_ALL=C sort -u
}
check_page() {
  local program=$1 page=$usr/share/man/man1/$1.1.gz
  local from_help from_page warnings
  from_help=$("$usr/bin/$program" --help | help_options)
  from_page=$(man_options "$page")
  if [ -z "$from_help" ] || [ "$from_help" != "$from_page" ]; then
    fail "$program: the manual page's options differ from --help (< help, > page):"
    diff <(echo "$from_help") <(echo "$from_page") >&2 || true
  fi
  warnings=$(zcat "$page" | groff -man -ww -z -Kutf8 2>&1) || true
  [ -z "$warnings" ] || fail "$program.1: groff says: $warnings"
  zcat "$page" | grep -q "^\.TH .* \"mollwick $version\"" || fail "$program.1 does not name version $version"
}
check_page mollwick-cli
[ "$gui" = ON ] && check_page mollwick

# The installed command line works: two equal files make one group, the one
# of the first folder given first.
tree=$stage/tree
mkdir -p "$tree/a" "$tree/b"
echo same >"$tree/a/one"
echo same >"$tree/b/two"
echo other >"$tree/b/three"
out=$("$usr/bin/mollwick-cli" -q "$tree/a" "$tree/b")
[ "$out" = "$(printf '%s\n%s' "$tree/a/one" "$tree/b/two")" ] || fail "installed mollwick-cli printed: $out"

[ "$failures" -eq 0 ] || exit 1
echo "installed files checked: ${#expected[@]} files"
