#!/usr/bin/env bash
# Keeps the lower layers from reaching up: settings/ includes only platform/, its own files and
# the shared enumerations; those enumerations include only Qt, the standard library, platform/
# and settings/; speech/ includes nothing of dictation/. Prints every offending line and fails.
set -u
kit=${1:?usage: check-layering.sh <TalvorenKit folder>}
cd "$kit" || exit 2

shared='cleanup/ProfanityMode\.h|dictation/KeyCombo\.h|home/AppAppearance\.h|home/UserTheme\.h|indicator/IndicatorTypes\.h'
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"'
status=0

# $1: what the rule says; $2: the files' includes that break it.
report() {
    if [ -n "$2" ]; then
        printf '%s\n%s\n' "$1" "$2"
        status=1
    fi
}

report "settings/ may include only platform/, settings/ and the shared enumerations:" \
    "$(grep -rnE "$include" settings | grep -vE "\"((settings|platform)/[^\"]*|$shared)\"")"
report "the shared enumerations may include only Qt, the standard library, platform/ and settings/:" \
    "$(grep -nE "$include" $(echo "$shared" | tr '|' ' ' | tr -d '\\') | grep -vE '"(settings|platform)/[^"]*"')"
report "speech/ may include nothing of dictation/:" \
    "$(grep -rnE "$include"'dictation/' speech)"

[ "$status" -eq 0 ] && echo "layering holds"
exit "$status"
