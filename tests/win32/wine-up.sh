#!/bin/sh
# Wine for the Windows tests of the build folder $1: its prefix, the COM ports the tests
# use mapped in its registry, and a server with its services running. Every Wine start
# here has its output on /dev/null: a service inherits the output of the program that
# started it, and one holding ctest's pipe would hold up every test.
set -eu
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
serial="$build/serial"
mkdir -p "$serial"

# COM12 is the station's link (station.sh); COM13 a port whose device does not exist;
# COM14 the link of the stations that cli_e2e.py starts itself.
mapped() { [ "$(readlink "$WINEPREFIX/dosdevices/$1" 2>/dev/null)" = "$serial/$1" ]; }
if ! mapped com12 || ! mapped com13 || ! mapped com14; then
    for port in COM12 COM13 COM14; do
        lower=$(echo "$port" | tr 'A-Z' 'a-z')
        wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$serial/$lower" /f \
            </dev/null >/dev/null 2>&1
    done
    # Wine reads the mapping when its server starts.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w
fi
# Exit 2: a server runs already.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1
if ! mapped com12 || ! mapped com13 || ! mapped com14; then
    echo "wine-up.sh: Wine has not mapped COM12, COM13 and COM14 to $serial" >&2
    exit 1
fi
