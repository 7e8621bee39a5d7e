#!/usr/bin/env bash
# Fetches Debian's own source packages of the libraries the game links
# (SDL2, libpng, zlib) into a cache folder, for builds that have no Debian
# binary package to use: the Windows cross build and the WebAssembly build.
#
#   tools/third_party/debian-sources.sh DEST
#
# Leaves DEST/<name>/ holding the unpacked source tree of each library
# (DEST/sdl2, DEST/libpng, DEST/zlib) and DEST/versions.txt naming the
# exact Debian versions. Runs again cheaply: a library already unpacked at
# the version apt offers is not fetched again.
#
# Source entries are off on a fresh Debian 12 machine. This enables them for
# the mirror already configured, by writing a copy of each deb822 entry
# with "Types: deb-src" beside it; no host name is written here.
set -euo pipefail

DEST="${1:?usage: debian-sources.sh DEST}"
mkdir -p "$DEST"
DEST="$(cd "$DEST" && pwd)"

# name in the cache -> Debian source package
declare -A SOURCES=([sdl2]=libsdl2 [libpng]=libpng1.6 [zlib]=zlib)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

need_tools() {
  command -v dpkg-source >/dev/null 2>&1 && return 0
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends dpkg-dev
}

SRC_LIST=/etc/apt/sources.list.d/actiondemo-deb-src.sources

source_entries_enabled() {
  apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx 'Sources'
}

enable_source_entries() {
  source_entries_enabled && return 0
  local main=/etc/apt/sources.list.d/debian.sources
  if [ -f "$main" ]; then
    # Keep each entry's URIs/Suites/Components/Signed-By; only the type changes.
    sed -E 's/^Types:.*/Types: deb-src/' "$main" | "${sudo_cmd[@]}" tee "$SRC_LIST" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/actiondemo-deb-src.list >/dev/null
  else
    echo "debian-sources.sh: no apt source entries found to copy" >&2
    exit 1
  fi
  "${sudo_cmd[@]}" apt-get update
}

candidate_version() {
  # The version apt would fetch for a source package.
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2; exit}'
}

need_tools
enable_source_entries

: >"$DEST/versions.txt.new"
for name in "${!SOURCES[@]}"; do
  pkg="${SOURCES[$name]}"
  version="$(candidate_version "$pkg")"
  if [ -z "$version" ]; then
    echo "debian-sources.sh: apt knows no source package $pkg" >&2
    exit 1
  fi
  if [ -f "$DEST/$name/.debian-version" ] && [ "$(cat "$DEST/$name/.debian-version")" = "$version" ]; then
    echo "$name $pkg $version" >>"$DEST/versions.txt.new"
    continue
  fi
  work="$(mktemp -d "$DEST/.fetch-$name.XXXXXX")"
  (cd "$work" && apt-get -o APT::Sandbox::User=root source --only-source "$pkg=$version" >/dev/null)
  tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  if [ -z "$tree" ]; then
    echo "debian-sources.sh: apt-get source $pkg left no source tree" >&2
    exit 1
  fi
  rm -rf "$DEST/$name"
  mv "$tree" "$DEST/$name"
  echo "$version" >"$DEST/$name/.debian-version"
  rm -rf "$work"
  echo "$name $pkg $version" >>"$DEST/versions.txt.new"
done
sort "$DEST/versions.txt.new" >"$DEST/versions.txt"
rm -f "$DEST/versions.txt.new"
cat "$DEST/versions.txt"
