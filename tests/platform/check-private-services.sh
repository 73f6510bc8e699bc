#!/usr/bin/env bash
# The services the suite starts never reach the caller's login session. A login of its own is set
# up here as a desktop has it: a runtime folder holding the session bus and the control socket of
# a login keyring that has no keyring yet (any write to it would ask for a new password). Run
# from inside it, scripts/with-services must serve secrets from its own unlocked keyring without
# a prompt, name none of the login's sockets, and leave the login's folders as they were.
# Usage: check-private-services.sh SOURCE_DIR
set -euo pipefail
services="$1/scripts/with-services"
for program in dbus-daemon gnome-keyring-daemon secret-tool gdbus; do
    if ! command -v "$program" >/dev/null; then
        echo "skipped: $program is not installed"
        exit 0
    fi
done

login="$(mktemp -d -t talvoren-login.XXXXXX)"
pids=()
cleanup() {
    # Each only while it is still this script's child: one that ended early and was waited for
    # has left its PID to whatever started next.
    for pid in "${pids[@]}"; do
        if [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$$" ]; then kill "$pid" 2>/dev/null || true; fi
    done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$login"
}
trap cleanup EXIT
mkdir -m 700 "$login/runtime" "$login/home"
runtime="$login/runtime"
bus="unix:path=$runtime/bus"

# The bus prints its address once it listens.
mkfifo "$login/bus.fifo"
dbus-daemon --session --nofork --nopidfile --address="$bus" --print-address=3 3>"$login/bus.fifo" \
    >/dev/null 2>&1 &
pids+=("$!")
listening=""
read -r -t 30 listening <"$login/bus.fifo" || true
rm -f "$login/bus.fifo"
[ -n "$listening" ] || { echo "the login's bus did not start"; exit 1; }
HOME="$login/home" XDG_DATA_HOME="$login/home/.local/share" XDG_RUNTIME_DIR="$runtime" \
    DBUS_SESSION_BUS_ADDRESS="$bus" \
    gnome-keyring-daemon --start --foreground --components=secrets --control-directory="$runtime/keyring" \
    >/dev/null 2>&1 &
pids+=("$!")
DBUS_SESSION_BUS_ADDRESS="$bus" gdbus wait --session --timeout 30 org.freedesktop.secrets ||
    { echo "the login's keyring did not start"; exit 1; }
before="$(cd "$login" && find . | sort)"

# Inside: a secret is kept and read back by a keyring that does not ask (bounded, since one that
# asks would wait for a user forever), and nothing the session is reached through names the login.
inner='
set -u
status=0
for variable in XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL PULSE_SERVER SSH_AUTH_SOCK \
    AT_SPI_BUS_ADDRESS; do
    case "${!variable:-}" in
    *"$LOGIN"*) echo "$variable names the login: ${!variable}"; status=1 ;;
    esac
done
if ! printf private-secret | timeout 120 secret-tool store --label=check service talvoren.check account a; then
    echo "the keyring did not keep a secret without asking"; status=1
elif [ "$(timeout 60 secret-tool lookup service talvoren.check account a)" != private-secret ]; then
    echo "the keyring did not give the secret back"; status=1
fi
server="$(pactl info 2>/dev/null | sed -n "s/^Server String: //p")"
case "$server" in
"" | *"$LOGIN"*) echo "the sound server is not the private one: ${server:-none}"; status=1 ;;
esac
exit "$status"
'
status=0
env -u TALVOREN_SERVICES_INNER -u TALVOREN_SERVICES_RUNTIME XDG_RUNTIME_DIR="$runtime" \
    DBUS_SESSION_BUS_ADDRESS="$bus" GNOME_KEYRING_CONTROL="$runtime/keyring" \
    PULSE_SERVER="unix:$runtime/pulse/native" LOGIN="$login" \
    "$services" bash -c "$inner" || status=1

after="$(cd "$login" && find . | sort)"
if [ "$before" != "$after" ]; then
    echo "the login's folders changed:"
    diff <(echo "$before") <(echo "$after") || true
    status=1
fi
[ "$status" = 0 ] && echo "the services stayed private"
exit "$status"
