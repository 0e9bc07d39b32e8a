#!/usr/bin/env bash
# Fetches the sources of the libraries the web page builds with Emscripten:
# Debian's source package of each, at the version of its installed -dev
# package, so that the page runs the code that zoetra-view links. Debian's
# own client fetches them (apt-get source, which applies Debian's patches as
# dpkg-source -x does) through an apt configuration of its own in DIR/apt:
# deb-src entries derived from the machine's Debian entries, with lists and
# cache of their own, so that no system file is written and no root is
# needed. What is fetched stays: a later run fetches only a library whose
# installed version changed.
#   tools/web-sources.sh DIR          each library's source into DIR/SOURCE/source
#   tools/web-sources.sh --stale DIR  names the -dev packages whose installed
#                                     version's source the mirror no longer has
set -euo pipefail

# -dev package: the one whose version the page builds.
libraries=(libwebp-dev libimagequant-dev libgif-dev libpng-dev zlib1g-dev libdeflate-dev)

mode=fetch
if [ "${1:-}" = --stale ]; then
  mode=stale
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: tools/web-sources.sh [--stale] DIR" >&2
  exit 2
fi
if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "The web page's libraries: apt-get and dpkg-query are missing; the page builds from" \
    "Debian's source packages, on Debian. Build without the page (ZOETRA_BUILD_WEB=OFF)." >&2
  exit 1
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
apt_dir=$dir/apt

fail() {
  printf 'The web page'\''s libraries: %s\n' "$1" >&2
  shift
  printf '  %s\n' "$@" >&2
  exit 1
}

# Installed source package and version of each library, and those not yet
# in DIR at that version.
declare -A source_of version_of
sources=()
wanted=()
for dev in "${libraries[@]}"; do
  info=$(dpkg-query -W -f='${Status} ${source:Package} ${source:Version}' "$dev" 2>/dev/null || true)
  if [[ "$info" != "install ok installed "* ]]; then
    fail "$dev is not installed; the page builds the version that it has." \
      "tools/setup.sh installs it."
  fi
  read -r _ _ _ source version <<<"$info"
  source_of[$dev]=$source
  version_of[$dev]=$version
  sources+=("$source")
  if [ "$(cat "$dir/$source/version" 2>/dev/null)" != "$version" ] || [ ! -d "$dir/$source/source" ]; then
    wanted+=("$dev")
  fi
done
[ ${#wanted[@]} -gt 0 ] || exit 0

# The Debian entries of the machine, as deb-src entries: one-line entries
# of sources.list into apt/sources.list, deb822 stanzas of debian.sources
# into apt/sources.list.d/.
system_list='' system_parts='' system_lists=''
eval "$(apt-config shell system_list Dir::Etc::sourcelist/f system_parts Dir::Etc::sourceparts/d \
  system_lists Dir::State::lists/d)"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

# A one-line entry is Debian's when the machine's index of it says so (any
# mirror), or, before the machine has one, when it is on a debian.org host.
is_debian_entry() {
  local uri=$1 suite=$2 base
  base=${uri#*://}
  base=${base%/}
  base=${base//\//_}_dists_${suite//\//_}
  if [ -f "$system_lists${base}_InRelease" ] || [ -f "$system_lists${base}_Release" ]; then
    grep -qs '^Origin: Debian$' "$system_lists${base}_InRelease" "$system_lists${base}_Release"
    return
  fi
  local host=${uri#*://}
  host=${host%%/*}
  [[ "$host" == debian.org || "$host" == *.debian.org ]]
}

{
  if [ -f "$system_list" ]; then
    while read -r type rest; do
      [[ "$type" == deb || "$type" == deb-src ]] || continue
      options=
      if [[ "$rest" == \[* ]]; then
        options="${rest%%]*}] "
        rest=${rest#*]}
      fi
      read -r uri suite components <<<"$rest"
      is_debian_entry "$uri" "$suite" || continue
      echo "deb-src $options$uri $suite $components"
    done <"$system_list"
  fi
} | LC_ALL=C sort -u >"$apt_dir/sources.list"

# In deb822 form every stanza of the file is Debian's; a stanza that is
# switched off stays off, fields (a key written inline included) stay as
# they are.
: >"$apt_dir/sources.list.d/debian.sources"
if [ -f "${system_parts}debian.sources" ]; then
  awk '
    function flush() {
      if (stanza != "" && types ~ /(^| )deb(-src)?( |$)/ && enabled !~ /^(no|false)$/)
        printf "%s%s", (printed++ ? "\n" : ""), stanza
      stanza = ""; types = ""; enabled = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      line = $0
      if (tolower($1) == "types:") { types = substr($0, index($0, ":") + 1); line = "Types: deb-src" }
      if (tolower($1) == "enabled:") enabled = tolower($2)
      stanza = stanza line "\n"
    }
    END { flush() }
  ' "${system_parts}debian.sources" >"$apt_dir/sources.list.d/debian.sources"
fi
if [ ! -s "$apt_dir/sources.list" ] && [ ! -s "$apt_dir/sources.list.d/debian.sources" ]; then
  fail "the machine has no Debian entry to derive source entries from." \
    "Looked in $system_list and ${system_parts}debian.sources." \
    "The page builds from Debian's source packages: add the machine's Debian mirror there."
fi

apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")

# Versions of a source package on the mirror, as the lists know them.
mirror_versions() {
  apt-cache "${apt_options[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u
}
on_mirror() {
  local versions
  versions=$(mirror_versions "${source_of[$1]}")
  grep -qxF "${version_of[$1]}" <<<"$versions"
}

# The lists are read again only when one that is wanted is not in them.
lists_have_all() {
  local dev
  for dev in "${wanted[@]}"; do
    on_mirror "$dev" || return 1
  done
}
if ! lists_have_all; then
  if ! apt-get "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1 ||
    grep -q '^\(E\|W\): \(Failed to fetch\|Some index files\)' "$apt_dir/update.log"; then
    # apt's own lines of what failed; not its note that it fetched as root.
    mapfile -t said < <(grep -E '^(E|W):' "$apt_dir/update.log" | grep -v unsandboxed | head -n 6)
    fail "the source index of the machine's Debian mirror cannot be read (apt-get update failed):" \
      "${said[@]}" \
      "The whole output is in $apt_dir/update.log; the entries it read are in $apt_dir." \
      "The page builds from Debian's source packages ($(printf '%s, ' "${sources[@]}" | sed 's/, $//')):" \
      "connect to the mirror and build again, or build without the page (ZOETRA_BUILD_WEB=OFF)."
  fi
fi

# Libraries whose installed version the mirror no longer has.
missing=()
for dev in "${wanted[@]}"; do
  on_mirror "$dev" || missing+=("$dev")
done
if [ "$mode" = stale ]; then
  for dev in "${missing[@]}"; do
    [ -z "$(mirror_versions "${source_of[$dev]}")" ] || echo "$dev"
  done
  exit 0
fi
if [ ${#missing[@]} -gt 0 ]; then
  lines=()
  for dev in "${missing[@]}"; do
    has=$(mirror_versions "${source_of[$dev]}" | paste -sd, - | sed 's/,/, /g')
    lines+=("${source_of[$dev]} ${version_of[$dev]}, the source of the installed $dev: the mirror has ${has:-no source package of that name}.")
  done
  fail "a source package at the installed version is not on the mirror:" "${lines[@]}" \
    "Bring each -dev package named to the mirror's version, then build again: tools/web-setup.sh" \
    "does it, as does: sudo apt-get update && sudo apt-get install --only-upgrade ${missing[*]}"
fi
command -v dpkg-source >/dev/null ||
  fail "dpkg-source is missing: it unpacks the sources with Debian's patches." "tools/web-setup.sh installs it (dpkg-dev)."

# Each into a folder of its own, moved into place once whole, so that an
# interrupted fetch is done again rather than built from.
for dev in "${wanted[@]}"; do
  source=${source_of[$dev]}
  version=${version_of[$dev]}
  echo "fetching the source of $source $version (Debian's package, as $dev installed)"
  rm -rf "$dir/$source.partial"
  mkdir -p "$dir/$source.partial"
  if ! (cd "$dir/$source.partial" &&
    apt-get "${apt_options[@]}" source --only-source "$source=$version") >"$dir/$source.log" 2>&1; then
    mapfile -t said < <(grep -E '^(Err|E|W):|dpkg-source: error' "$dir/$source.log" | grep -v unsandboxed | head -n 6)
    fail "the source of $source $version cannot be fetched (apt-get source failed):" "${said[@]}" \
      "The whole output is in $dir/$source.log. Connect to the mirror and build again."
  fi
  unpacked=$(find "$dir/$source.partial" -mindepth 1 -maxdepth 1 -type d)
  if [ "$(printf '%s\n' "$unpacked" | wc -l)" -ne 1 ] || [ -z "$unpacked" ]; then
    fail "apt-get source unpacked $source $version into no single folder: see $dir/$source.log."
  fi
  mv "$unpacked" "$dir/$source.partial/source"
  # The tree is what is built; the archives it came from are not kept.
  find "$dir/$source.partial" -maxdepth 1 -type f -name "${source}_*" ! -name '*.dsc' -delete
  echo "$version" >"$dir/$source.partial/version"
  rm -rf "${dir:?}/${source:?}"
  mv "$dir/$source.partial" "$dir/$source"
done
