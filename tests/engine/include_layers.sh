#!/usr/bin/env bash
# The engine's groups are layered: a file may include its own group and the groups before it in
# LAYERS, never one after it. Prints every include that runs upward and fails if there is one.
set -euo pipefail
root="${1:?usage: include_layers.sh SOURCE_DIR}"
LAYERS=(core content web platform physics animation ui render audio input motion path display)
rank() { local i; for i in "${!LAYERS[@]}"; do [ "${LAYERS[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
bad=0
for dir in "$root"/engine/*/; do
  group=$(basename "$dir")
  own=$(rank "$group")
  if [ "$own" -lt 0 ]; then echo "engine/$group: not a known group (add it to LAYERS and docs/frame.md)"; bad=1; continue; fi
  while IFS=: read -r file line inc; do
    target=$(sed -E 's#.*"engine/([a-z_]+)/.*#\1#' <<<"$inc")
    if [[ "$inc" =~ \"engine/[a-z_0-9]+\.h\" ]]; then
      echo "${file#"$root"/}:$line: includes the engine's top level ($inc)"; bad=1; continue
    fi
    t=$(rank "$target")
    if [ "$t" -gt "$own" ]; then echo "${file#"$root"/}:$line: $group includes $target ($inc)"; bad=1; fi
  done < <(grep -rnE '#include "engine/' "$dir" | sed -E 's#^([^:]+):([0-9]+):(.*)$#\1:\2:\3#')
done
exit $bad
