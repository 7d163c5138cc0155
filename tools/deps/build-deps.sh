#!/usr/bin/env bash
# Installs the Debian packages the build needs and cross-builds the third-party
# libraries for the mingw-w64 targets from Debian source packages.
#
#   tools/deps/build-deps.sh [--packages-only] [--print-prefix|--print-key] [x86_64|i686 ...]
#
# The result lives outside the checkout, in
#   ${ZARN_DEPS_CACHE:-~/.cache/zarn-deps}/<recipe key>/<host triplet>
# and is keyed by a hash of the recipes (recipes.sh), the toolchain file, the tool
# versions and the exact Debian source versions, so an unchanged recipe is never
# rebuilt.
# Only the last line on stdout is the deps root (with --print-prefix); progress
# goes to stderr.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cache=${ZARN_DEPS_CACHE:-$HOME/.cache/zarn-deps}
jobs=${ZARN_JOBS:-$(nproc)}

show_failure() { # logfile: the first errors, else the end
  if grep -q -E 'error:|Error ' "$1"; then grep -m 8 -B 4 -A 2 -E 'error:|Error ' "$1" >&2; else tail -30 "$1" >&2; fi
}
log() { printf '[deps %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
die() { log "error: $*"; exit 1; }

packages_only=0
print_prefix=0
print_key=0
targets=()
for a in "$@"; do
  case "$a" in
    --packages-only) packages_only=1 ;;
    --print-prefix) print_prefix=1 ;;
    --print-key) print_key=1 ;;
    x86_64|i686) targets+=("$a") ;;
    *) die "unknown argument: $a" ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(x86_64 i686)

# ---------------------------------------------------------------------------
# Debian packages
# ---------------------------------------------------------------------------
# wine64-preloader: without it Linux may lay a process's heap over the page
# Wine maps at a fixed address at start, and that Windows program then ends at
# once with exit code 1 (about one start in a few thousand).
build_packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix cmake ninja-build nasm
  pkgconf make tcl dpkg-dev patch bc libz-mingw-w64-dev nlohmann-json3-dev googletest
  wine64 wine64-preloader xvfb xauth ffmpeg sox libsox-fmt-all sqlite3 file
  pulseaudio pulseaudio-utils imagemagick x11-apps unzip zip lame python3 locales
  clang lld llvm)
source_packages=(sqlite3 google-glog lame x264 ffmpeg curl expat apr apr-util mxml libyuv minizip)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

ensure_packages() {
  local missing=()
  for p in "${build_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  local need_src=0
  if ! apt-get source --print-uris sqlite3 >/dev/null 2>&1; then need_src=1; fi
  if [ $need_src = 1 ]; then
    log "adding deb-src entries"
    as_root tee /etc/apt/sources.list.d/zarn-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  if [ ${#missing[@]} -gt 0 ] || [ $need_src = 1 ]; then
    log "installing: ${missing[*]:-(package lists only)}"
    as_root apt-get update -qq >&2
    [ ${#missing[@]} -eq 0 ] || as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
  fi
}

ensure_packages
[ $packages_only = 1 ] && exit 0

# ---------------------------------------------------------------------------
# Recipe key
# ---------------------------------------------------------------------------
# Resolve each source package to a version that can actually be fetched: the
# newest the package lists name, falling back to older ones when a mirror has
# already dropped it (security updates replace versions). Fetched sources are
# kept in $cache/src, so a warm run needs no network.
mkdir -p "$cache/src"
resolve_source() { # pkg -> "pkg version dir"
  local p=$1 v d
  for v in $(apt-cache showsrc "$p" 2>/dev/null | awk '/^Version:/{print $2}' | sort -u | sort -rV); do
    d="$cache/src/${p}_${v//:/%}"
    if [ -f "$d/.fetched" ]; then echo "$p $v $d"; return 0; fi
    # A version a mirror refused is not asked for again for a day.
    if [ -f "$d.unavailable" ] && [ -n "$(find "$d.unavailable" -mmin -1440 2>/dev/null)" ]; then continue; fi
    rm -rf "$d"; mkdir -p "$d"
    if (cd "$d" && apt-get source --download-only "$p=$v" >/dev/null 2>&1); then
      touch "$d/.fetched"; rm -f "$d.unavailable"
      echo "$p $v $d"; return 0
    fi
    rm -rf "$d"; touch "$d.unavailable"
    log "source $p $v could not be fetched; trying an older version"
  done
  return 1
}
# Fetching sources and choosing versions: one process at a time per cache.
exec 8>"$cache/.lock"
flock 8
versions=""
for p in "${source_packages[@]}"; do
  line=$(resolve_source "$p") || die "no fetchable version of source package $p"
  versions+="$line"$'\n'
done
key=$( {
  cat "$here/recipes.sh" "$repo/cmake/mingw-common.cmake"
  x86_64-w64-mingw32-g++-posix --version | head -1
  i686-w64-mingw32-g++-posix --version | head -1
  cmake --version | head -1; nasm -v
  dpkg-query -W -f='${Version}\n' googletest nlohmann-json3-dev libz-mingw-w64-dev
  echo "$versions" | awk '{print $1, $2}'
} | sha256sum | cut -c1-16)
root="$cache/$key"
if [ $print_key = 1 ]; then echo "$root"; exit 0; fi
mkdir -p "$root"

flock -u 8

# ---------------------------------------------------------------------------
# Sources: unpacked per build
# ---------------------------------------------------------------------------
unpack() { # pkg dest -> unpacked tree at dest (with Debian's patches applied)
  local dir dsc
  dir=$(echo "$versions" | awk -v p="$1" '$1 == p {print $3}')
  dsc=$(ls "$dir"/*.dsc | head -1)
  rm -rf "$2"
  dpkg-source --no-check -x "$dsc" "$2" >/dev/null 2>&1 || die "dpkg-source -x $1 failed"
}

# The recipes (how each dependency is built) live in recipes.sh; only they, the
# toolchain file, the tools and the source versions decide the key.
. "$here/recipes.sh"

build_target() {
  arch=$1
  host=$arch-w64-mingw32
  cc=$host-gcc-posix
  cxx=$host-g++-posix
  prefix="$root/$host"
  # One build per target at a time; the two targets may build side by side.
  exec 9>"$root/.lock-$host"
  flock 9
  if [ -f "$prefix/.complete" ]; then
    log "$host: cached in $prefix"
    return
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarn-deps-$arch.XXXXXX")/work
  mkdir -p "$scratch"
  trap 'rm -rf "$(dirname "$scratch")"' EXIT
  mkdir -p "$prefix"
  local t0=$SECONDS
  for d in "${deps_in_order[@]}"; do
    if [ -f "$prefix/.done-$d" ]; then log "$host: $d already built"; continue; fi
    # The shipped 32-bit target runs no tests.
    if [ "$d" = googletest ] && [ "$arch" = i686 ]; then continue; fi
    local t=$SECONDS
    log "$host: building $d ..."
    "dep_$d"
    touch "$prefix/.done-$d"
    log "$host: $d done in $((SECONDS - t)) s"
  done
  rm -rf "$prefix/share/doc" "$prefix/share/man"
  touch "$prefix/.complete"
  log "$host: all dependencies built in $((SECONDS - t0)) s"
  rm -rf "$(dirname "$scratch")"
  trap - EXIT
}

for t in "${targets[@]}"; do build_target "$t"; exec 9>&-; done
flock 8

# Keep the newest two recipes.
ls -1dt "$cache"/*/ 2>/dev/null | grep -v '/src/$' | tail -n +3 | while read -r old; do
  [ "$old" = "$root/" ] || { log "removing old recipe $old"; rm -rf "$old"; }
done

[ $print_prefix = 1 ] && echo "$root"
exit 0
