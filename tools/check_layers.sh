#!/usr/bin/env bash
# Checks that includes point downward, and that the driver and the simulator keep to their own sides.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# From the top down. Folders on one line do not include each other.
layers=(host chips encode vp 'decode compute' gpu shaders 'capability diagnostics' core plotrix runtime platform)
status=0

# forbid MESSAGE: fails if there are lines on standard input.
forbid() {
  local found
  found=$(cat)
  [[ -z $found ]] || { printf '%s:\n%s\n' "$1" "$found" >&2 && status=1; }
}
includes() { grep -rnE "^#include $1" "${@:2}" 2>/dev/null; }

above=
for layer in "${layers[@]}"; do
  above+="|${layer// /|}"
  for folder in $layer; do
    forbid "src/$folder includes upward" < <(includes "\"(sim|support$above)/" "src/$folder" | grep -v "\"$folder/")
  done
done
forbid 'The address library depends on nothing' < <(includes '"' src/plotrix | grep -v '"plotrix/')
forbid 'Boundary records stand alone' < <(includes '"' include | grep -v '"zyl/')
forbid 'System headers belong in src/platform' < <(includes '<.*\.h>' src include | grep -v ^src/platform/)
forbid 'Only the simulator drives the stand-ins' < <(includes '"platform/control' src | grep -v ^src/platform/)
forbid "The simulator includes the driver's code" < <(includes '"' sim tools/zyl | grep -vE '"(sim|tools|zyl|shaders|platform)/|"[a-z_]+\.h"')
exit $status
