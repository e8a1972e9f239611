#!/bin/sh
# The simulated station for the Windows serial tests: "start" serves it in the background
# on the link that wine-up.sh maps to COM12, "stop" ends it.
set -eu
action=$1 station=$2
serial=$(cd "$3" && pwd)/serial
mkdir -p "$serial"
case $action in
start)
    if [ ! -x "$station" ]; then
        echo "station.sh: no $station; the Linux build makes it (make build)" >&2
        exit 1
    fi
    if ! "$station" --link "$serial/com12" --daemon --pid-file "$serial/station.pid" \
        </dev/null >/dev/null 2>"$serial/station.log"; then
        cat "$serial/station.log" >&2
        exit 1
    fi
    ;;
stop)
    # The station holds a lock on its pid file until it has ended: a next start must
    # not find it still there.
    if [ -f "$serial/station.pid" ] && exec 3<"$serial/station.pid"; then
        kill "$(cat "$serial/station.pid")" 2>/dev/null || true
        flock 3
    fi
    ;;
esac
