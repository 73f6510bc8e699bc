#!/usr/bin/env bash
# Keeps the lower layers from reaching up: settings/ includes only platform/, its own files and
# the shared enumerations; those enumerations include only Qt, the standard library, platform/
# and settings/; speech/ includes nothing of dictation/; the shared look in ui/ stands on
# platform/ and settings/ only; no engine includes a window; only the launchers (shell/, store/,
# cli/) include shell/ or store/. Prints every offending line and fails.
set -u
kit=${1:?usage: check-layering.sh <TalvorenKit folder>}
cd "$kit" || exit 2

shared='cleanup/ProfanityMode\.h|dictation/KeyCombo\.h|indicator/IndicatorTypes\.h'
engines='platform settings speech cleanup indicator dictation meetings commitments knowledge web'
windows='home|settings-window|meetings-window|onboarding'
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
    "$(grep -rnE "$include" settings | grep -vE "\"((settings|platform)/[^\"]*|moc_[^\"]*|$shared)\"")"
report "the shared enumerations may include only Qt, the standard library, platform/ and settings/:" \
    "$(grep -nE "$include" $(echo "$shared" | tr '|' ' ' | tr -d '\\') | grep -vE '"(settings|platform)/[^"]*"')"
report "speech/ may include nothing of dictation/:" \
    "$(grep -rnE "$include"'dictation/' speech)"

report "dictation/ may include nothing of commitments/ (an ask is handed over through its own interface):" \
    "$(grep -rnE "$include"'commitments/' dictation)"
report "ui/ may include only platform/, settings/ and ui/:" \
    "$(grep -rnE "$include" ui | grep -vE '"(platform|settings|ui)/[^"]*"')"
report "no engine may include a window, shell/, store/ or cli/:" \
    "$(grep -rnE "$include($windows|shell|store|cli)/" $engines)"
report "only shell/, store/ and cli/ may include shell/ or store/:" \
    "$(grep -rnE "$include"'(shell|store)/' . | grep -vE '^\./(shell|store|cli)/')"

[ "$status" -eq 0 ] && echo "layering holds"
exit "$status"
