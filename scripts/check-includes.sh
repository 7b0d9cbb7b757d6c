#!/usr/bin/env bash
# The include rules of the core, checked over the #include lines:
#   common/            nothing of ours but common/
#   regex/             common/ and regex/
#   run/               common/ and run/
#   chains/ (top)      common/, regex/, run/ and chains/
#   chains/<service>/  common/, regex/, run/, the shared files at the top of chains/ and its own
#                      folder, never another service's folder
# and no core file includes a Qt header. Prints every broken rule as "file: include" and fails.
set -uo pipefail
cd "$(dirname "$0")/.."

broken=0
report() {  # file, include line, reason
  echo "check-includes: $1: $2 ($3)" >&2
  broken=1
}

# Our own folders; an include naming one of them is one of ours.
own='^(common|regex|run|chains|app|cli|sim|tests|bench|fuzz|tools)/'

allowed() {  # file, included path -> 0 when the file's folder may include it
  local file=$1 path=$2
  case $file in
    common/*) [[ $path == common/* ]] ;;
    regex/*) [[ $path == common/* || $path == regex/* ]] ;;
    run/*) [[ $path == common/* || $path == run/* ]] ;;
    chains/*/*)
      local service=${file#chains/}
      service=${service%%/*}
      case $path in
        common/* | regex/* | run/*) return 0 ;;
        chains/"$service"/*) return 0 ;;
        chains/*/*) return 1 ;;  # another service's folder
        chains/*) return 0 ;;    # the shared files at the top
        *) return 1 ;;
      esac
      ;;
    chains/*) [[ $path =~ ^(common|regex|run|chains)/ ]] ;;
    *) return 0 ;;
  esac
}

while IFS= read -r file; do
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      path=${BASH_REMATCH[1]}
      if [[ ! $path =~ $own ]]; then
        report "$file" "$line" "a quoted include must name its folder"
      elif ! allowed "$file" "$path"; then
        report "$file" "$line" "not allowed from ${file%/*}/"
      fi
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*)[/\>] ]]; then
      report "$file" "$line" "the core uses no Qt"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find common regex run chains -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if ((broken)); then
  echo "check-includes: include rules broken (see above)" >&2
  exit 1
fi
echo "check-includes: include rules hold"
