#!/usr/bin/env bash
# Installs everything the build needs on a Debian 12 machine and unpacks the two
# source packages we compile ourselves into a cache outside the build tree.
# Run as root. Does nothing (and touches no network) when everything is present.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${ORVANTA_DEPS_CACHE:-/var/cache/orvanta-deps}

packages=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils unzip zip
  nlohmann-json3-dev libstb-dev googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  clang libclang-rt-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine64 xvfb xauth
  fonts-inter fonts-jetbrains-mono
  python3 unicode-data universal-ctags
  sox flac lame libebur128-dev
  locales
)

# A decimal-comma locale: tests check that number texts stay the same when a
# host sets one for the whole process.
comma_locale=de_DE.UTF-8
has_comma_locale() { locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; }

# name  version  orig tarball  sha256  directory inside the tarball
sources=(
  "imgui 1.92.2b+ds-1 imgui_1.92.2b+ds.orig.tar.xz e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48"
  "miniaudio 0.11.22+dfsg-1 miniaudio_0.11.22+dfsg.orig.tar.gz c16866ce5071744f60874f9b0e0c2dbee2dfea96ac2c43a06a02cd1df23a019c"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

need_sources=0
for s in "${sources[@]}"; do
  read -r name version _ _ <<<"$s"
  [ -f "$cache/$name-$version/.unpacked" ] || need_sources=1
done

need_locale=0
has_comma_locale || need_locale=1

if [ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ] && [ $need_locale -eq 0 ]; then
  echo "deps: everything present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "deps: missing ${missing[*]:-source packages or the $comma_locale locale}; run this script as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Two runs at once (the test command started while the main job still sets up)
# take turns at apt: it refuses to run twice, and the source list below is
# written once.
lockdir=/run/lock
[ -d "$lockdir" ] || lockdir=/tmp
exec 9>"$lockdir/orvanta-deps.lock"
flock 9
srclist=/etc/apt/sources.list.d/orvanta-src.sources
if [ $need_sources -eq 1 ] && [ ! -f "$srclist" ]; then
  # Source indexes only: no binary package is ever taken from these suites.
  cat >"$srclist.tmp.$$" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: sid trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  mv -f "$srclist.tmp.$$" "$srclist"
  apt-get update -qq
fi

if [ ${#missing[@]} -gt 0 ]; then
  [ -f "$srclist" ] || apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! has_comma_locale; then
  # Into the system's locale archive, beside what locale-gen made.
  localedef -i de_DE -c -f UTF-8 "$comma_locale" >/dev/null 2>&1 || true
  if ! has_comma_locale; then
    echo "deps: the $comma_locale locale could not be generated" >&2
    exit 1
  fi
  echo "deps: locale $comma_locale generated"
fi
flock -u 9

# Each run downloads and unpacks in folders of its own inside the cache and
# renames the finished tree into place, so a run that is stopped halfway leaves
# no half-unpacked package behind and two runs at once never share a folder.
mkdir -p "$cache"
# What a run killed outright left behind (no live run takes a day).
find "$cache" -mindepth 1 -maxdepth 1 -name '.download-*' -mmin +1440 -exec rm -rf {} + 2>/dev/null || true
temps=()
cleanup() { [ ${#temps[@]} -eq 0 ] || rm -rf "${temps[@]}"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for s in "${sources[@]}"; do
  read -r name version tarball sum <<<"$s"
  dest="$cache/$name-$version"
  [ -f "$dest/.unpacked" ] && continue
  work=$(mktemp -d "$cache/.download-$name.XXXXXX")
  temps+=("$work")
  # The Debian patch tarball of one package is missing from the mirror, so the
  # command's status says nothing; the pinned checksum of the orig tarball decides.
  (cd "$work" && apt-get source --download-only "$name=$version" >/dev/null 2>&1) || true
  if [ ! -f "$work/$tarball" ]; then
    uri=$(cd "$work" && apt-get source --print-uris "$name=$version" 2>/dev/null | grep -o "'[^']*$tarball'" | tr -d "'" || true)
    if [ -n "$uri" ] && command -v python3 >/dev/null; then
      python3 - "$uri" "$work/$tarball" <<'PY' || true
import sys, urllib.request
urllib.request.urlretrieve(sys.argv[1], sys.argv[2])
PY
    fi
  fi
  if [ ! -f "$work/$tarball" ]; then
    echo "deps: source package $name $version: orig tarball $tarball could not be fetched" >&2
    exit 1
  fi
  got=$(sha256sum "$work/$tarball" | cut -d' ' -f1)
  if [ "$got" != "$sum" ]; then
    echo "deps: source package $name $version: $tarball has SHA-256 $got, expected $sum" >&2
    exit 1
  fi
  tree="$work/tree"
  mkdir "$tree"
  tar -xf "$work/$tarball" -C "$tree" --strip-components=1
  touch "$tree/.unpacked"
  # A folder of that name without the mark comes from an older run that was
  # stopped: move it aside (only one run can) before placing ours.
  if [ -d "$dest" ] && [ ! -f "$dest/.unpacked" ]; then
    mv -T "$dest" "$work/stale" 2>/dev/null || true
  fi
  # Renaming onto a folder another run has just placed fails: theirs is as good.
  if mv -T "$tree" "$dest" 2>/dev/null; then
    echo "deps: $name $version unpacked into $dest"
  elif [ -f "$dest/.unpacked" ]; then
    echo "deps: $name $version unpacked into $dest by another run"
  else
    echo "deps: source package $name $version: could not place it at $dest" >&2
    exit 1
  fi
  mv -f "$work/$tarball" "$cache/$tarball"
done
echo "deps: done"
