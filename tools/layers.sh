#!/usr/bin/env bash
# The include check: each folder is one layer, and a file includes only its own folder and the
# layers below it. The table lists the layers from the bottom up; a folder not listed (tests,
# bench, skins, content) may include anything. Prints every upward include and fails on one.
#   tools/layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# layer: the folders it may include besides its own (all of them below it)
layers=(
    "platform:"
    "settings:platform"
    "streams:platform settings"
    "engine:platform settings streams"
    "foundation:platform settings"
    "strings:platform settings streams foundation"
    "plugins:platform settings streams engine"
    "effects:platform settings streams engine foundation strings"
    "recording:platform settings streams engine foundation strings effects"
    "deck:platform settings streams engine foundation strings effects recording"
    "library:platform settings streams engine foundation strings"
    "controllers:platform settings streams engine foundation strings effects recording deck"
    "skin:platform settings streams engine foundation strings"
    "library/views:platform settings streams engine foundation strings library skin"
    "app:platform settings streams engine foundation strings plugins effects recording deck library controllers skin"
    "tools:platform settings streams engine foundation strings plugins effects recording deck library controllers skin app"
)
known="platform settings streams engine foundation strings plugins effects recording deck library controllers skin app tools"

failed=0
for entry in "${layers[@]}"; do
    folder=${entry%%:*}
    allowed="$folder ${entry#*:}"
    [ -d "$folder" ] || continue
    # library/views is its own layer: the library core's check leaves it out.
    exclude=()
    [ "$folder" = library ] && exclude=(--exclude-dir=views)
    while IFS= read -r hit; do
        file=${hit%%:*}
        target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"${hit#*:}")
        case " $known " in *" $target "*) ;; *) continue ;; esac
        ok=0
        for a in $allowed; do
            first=${a%%/*}
            [ "$target" = "$first" ] && ok=1
        done
        if [ $ok -eq 0 ]; then
            echo "upward include: $file includes $target/ (allowed from $folder: $allowed)"
            failed=1
        fi
    done < <(grep -rHE '^#include "[a-z]+/' "${exclude[@]}" --include='*.h' --include='*.cpp' "$folder" || true)
done
if [ $failed -ne 0 ]; then
    echo "layers: an include points up; move the file down or the code up"
    exit 1
fi
echo "layers: every include points down"
