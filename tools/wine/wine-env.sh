# Sourced by the wine helpers: locates wine64 and the project's wine prefix.
# The prefix lives outside the checkout, one per checkout path, so parallel
# checkouts never share (and kill) each other's wineserver.
ZARN_WINE_BIN=${ZARN_WINE_BIN:-/usr/lib/wine}
if [ -z "${WINEPREFIX:-}" ]; then
  _zarn_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  WINEPREFIX="${ZARN_WINE_CACHE:-$HOME/.cache/zarn-wine}/$(printf '%s' "$_zarn_repo" | sha256sum | cut -c1-12)"
fi
export WINEPREFIX
# Wine's own errors only: why a program could not load or start (its address
# space included), and crashes.
export WINEDEBUG=${WINEDEBUG:--all,err+module,err+seh,err+virtual}
# Wine's preloader reserves the addresses Windows programs need before Linux
# lays out the process; without it a program fails to start now and then.
if [ ! -x "$ZARN_WINE_BIN/wine64-preloader" ]; then
  echo "zarn: $ZARN_WINE_BIN/wine64-preloader is missing (Debian package wine64-preloader; tools/zarn setup installs it)" >&2
  exit 1
fi
export WINEARCH=win64
# No Mono/Gecko prompts when the prefix is created.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
