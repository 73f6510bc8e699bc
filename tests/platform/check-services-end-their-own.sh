#!/usr/bin/env bash
# scripts/with-services ends only what its run started and still holds. It runs here in a PID
# namespace of its own, where a PID that has gone can be handed to the next process on purpose, as
# a busy machine, whose PIDs wrap within minutes, hands it by chance. The namespace has its own
# network (the X server's and the bus's abstract sockets) and /tmp (the X server's lock files, whose
# PIDs from outside it could not check): nothing in it reaches the X servers or buses outside.
#  - In a first run the services go as tests make them go: the sound server is ended by a signal,
#    which leaves its pid file behind, and the script's child that started it goes with it; a child
#    of the script (the window manager) ends and is waited for; the keyring daemon ends. Each PID is
#    then taken by a stranger, a program of somebody else's: every stranger must outlive the run.
#    With the keyring gone, the bus must start no second one, which would have no keyring and ask
#    for a password: a secret asked for fails at once, and the run says the keyring has gone.
#  - In a second run a test starts the sound server again, as a desktop does after a crash: that
#    server is no child of the script, and must end with the run all the same. Nothing of either
#    run may be left.
# Usage: check-services-end-their-own.sh SOURCE_DIR
set -euo pipefail
services="$1/scripts/with-services"
if [ -z "${TALVOREN_CHECK_IN_NAMESPACE:-}" ]; then
    for program in unshare dbus-daemon gnome-keyring-daemon pulseaudio pactl secret-tool gdbus; do
        if ! command -v "$program" >/dev/null; then
            echo "skipped: $program is not installed"
            exit 0
        fi
    done
    # Root needs no namespace of users to make one of PIDs; anyone else is root in one of their own.
    namespace=(--pid --fork --mount-proc --net)
    [ "$(id -u)" = 0 ] || namespace=(--user --map-root-user "${namespace[@]}")
    if ! unshare "${namespace[@]}" true 2>/dev/null; then
        echo "skipped: this machine makes no PID namespace (unshare ${namespace[*]})"
        exit 0
    fi
    # This script is the namespace's first process: what the runs leave behind is handed to it,
    # and everything in the namespace ends with it.
    TALVOREN_CHECK_IN_NAMESPACE=1 exec unshare "${namespace[@]}" "$0" "$@"
fi

mount -t tmpfs -o mode=1777 tmpfs /tmp || { echo "no /tmp of its own in the namespace"; exit 1; }
check="$(mktemp -d -t talvoren-check.XXXXXX)"
trap 'rm -rf "$check"' EXIT
export STRANGERS="$check/strangers"
: >"$STRANGERS"
status=0

# Inside the first run. `gone PID` waits until PID has gone and been waited for, so the next
# process may take it; `stranger PID` starts a program that outlives the run, no child of the
# script's, with that PID.
first='
set -u
status=0
fail() { echo "$*"; exit 1; }
gone() {
    local i
    for i in $(seq 1 1200); do [ -e "/proc/$1" ] || return 0; sleep 0.05; done
    return 1
}
stranger() {
    local try
    for try in $(seq 1 100); do
        echo "$(($1 - 1))" >/proc/sys/kernel/ns_last_pid
        # It holds nothing of the run open, as another program would not.
        (
            for fd in $(ls "/proc/$BASHPID/fd"); do [ "$fd" -le 2 ] || eval "exec $fd>&-"; done
            exec sleep 86400 </dev/null >/dev/null 2>&1
        ) &
        if [ "$!" = "$1" ]; then echo "$1" >>"$STRANGERS"; return 0; fi
        # Another process took it first: this one is ours to end.
        kill "$!"
    done
    fail "no stranger got PID $1"
}
child() {
    local pid
    for pid in $(cat "/proc/$PPID/task/$PPID/children"); do
        case "$(tr "\0" " " <"/proc/$pid/cmdline")" in "$1"*) echo "$pid"; return ;; esac
    done
}
server="$(cat "$PULSE_RUNTIME_PATH/pid")"
starter="$(child "/bin/sh $TALVOREN_TEST_PULSE_START")"
manager="$(child openbox)"
keyring="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
    sed -n "s/^(uint32 \([0-9]*\),)$/\1/p")"
[ -n "$server" ] && [ -n "$starter" ] && [ -n "$manager" ] && [ -n "$keyring" ] ||
    fail "not every service was found: sound server ${server:-none}, its start ${starter:-none}, window manager ${manager:-none}, keyring ${keyring:-none}"
kill -KILL "$server"
kill "$manager" "$keyring"
for pid in "$server" "$starter" "$manager" "$keyring"; do gone "$pid" || fail "PID $pid never went"; done
[ -f "$PULSE_RUNTIME_PATH/pid" ] || fail "the sound server ended by a signal left no pid file"
# Bounded: a keyring the bus started instead would ask for a password and wait for it.
if printf secret | timeout 60 secret-tool store --label=check service talvoren.check account a 2>/dev/null; then
    echo "a secret was kept with the private keyring gone"
    status=1
fi
for pid in $(ls /proc | grep -x "[0-9]*"); do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = gnome-keyring-d ]; then
        echo "the bus started a second keyring: $(tr "\0" " " <"/proc/$pid/cmdline")"
        status=1
    fi
done
for pid in $(printf "%s\n" "$server" "$starter" "$manager" "$keyring" | sort -u); do stranger "$pid"; done
exit "$status"
'
if ! env -u TALVOREN_SERVICES_INNER -u TALVOREN_SERVICES_RUNTIME "$services" bash -c "$first" \
    2>"$check/first.log"; then
    echo "the first run failed:"
    cat "$check/first.log"
    status=1
fi

second='
set -u
pid="$(cat "$PULSE_RUNTIME_PATH/pid")"
kill "$pid"
for i in $(seq 1 1200); do [ -e "/proc/$pid" ] || break; sleep 0.05; done
setsid "$TALVOREN_TEST_PULSE_START" </dev/null >/dev/null 2>&1 &
for i in $(seq 1 1200); do pactl info >/dev/null 2>&1 && exit 0; sleep 0.05; done
echo "the sound server did not start again"
exit 1
'
if ! env -u TALVOREN_SERVICES_INNER -u TALVOREN_SERVICES_RUNTIME "$services" bash -c "$second" \
    2>"$check/second.log"; then
    echo "the second run failed:"
    cat "$check/second.log"
    status=1
fi

# What either run started goes with it, the restarted sound server too; what the bus started goes
# as the bus does, and the filter of a run's errors once it has written them, a moment later.
# Every process but this check's own: itself, its strangers and what it runs to look.
left() {
    local pid stat
    for pid in $(ls /proc | grep -x "[0-9]*"); do
        [ "$pid" = 1 ] || grep -qx "$pid" "$STRANGERS" && continue
        stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || continue
        stat="${stat##*) }"
        read -r _ ppid _ <<<"$stat"
        [ "$pid" = "$BASHPID" ] || [ "$ppid" = "$BASHPID" ] && continue
        printf '%s %s\n' "$pid" "$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
    done
}
for i in $(seq 1 600); do
    rest="$(left)"
    [ -z "$rest" ] && break
    sleep 0.05
done
if [ -n "$rest" ]; then
    echo "the runs left behind:"
    echo "$rest"
    status=1
fi
# Read once all of it has ended: a signal sent at a run's end has taken effect, and what it said
# has been written.
while read -r pid; do
    if [ "$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)" != "sleep 86400 " ]; then
        echo "the stranger with PID $pid was ended by the run"
        status=1
    fi
done <"$STRANGERS"
[ -s "$STRANGERS" ] || { echo "no stranger took a PID"; status=1; }
for message in "the private keyring has gone before the run ended; the bus starts no other" \
    "the private keyring (pid [0-9]*) had gone before the run ended"; do
    if ! grep -q "with-services: $message" "$check/first.log"; then
        echo "the first run did not say: $message"
        status=1
    fi
done
[ "$status" = 0 ] && echo "the services ended only what they started"
exit "$status"
