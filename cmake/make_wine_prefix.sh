#!/usr/bin/env bash
# Makes the wine prefix the Windows test programs share: make_wine_prefix.sh <wine>
# (WINEPREFIX comes from the test's environment).
#
# wineboot can finish the prefix and still end with a failure: the loader now
# and then trips over its own teardown after "configuration ... has been
# updated". Its exit code therefore says little. The prefix counts as made
# when wine has stamped it and a Windows program starts in it and prints; a
# prefix that is not is made again, at most three times.
set -uo pipefail
wine=$1
server="$(dirname "$wine")/wineserver"
: "${WINEPREFIX:?WINEPREFIX must name the prefix to make}"

usable() {
  [ -s "$WINEPREFIX/.update-timestamp" ] && [ -s "$WINEPREFIX/system.reg" ] || return 1
  local reply
  reply=$("$wine" cmd.exe /c echo prefix-ready 2>/dev/null | tr -d '\r')
  [[ "$reply" == *prefix-ready* ]]
}

for attempt in 1 2 3; do
  "$wine" wineboot --init
  code=$?
  [ -x "$server" ] && "$server" -w
  if usable; then
    [ "$code" -eq 0 ] || echo "wineboot ended with code $code, but the prefix is made and starts programs"
    exit 0
  fi
  echo "attempt $attempt: wineboot ended with code $code and the prefix does not start programs; making it again"
  [ -x "$server" ] && "$server" -k
  rm -rf "$WINEPREFIX"
done
echo "the wine prefix could not be made"
exit 1
