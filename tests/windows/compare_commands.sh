#!/usr/bin/env bash
# Every command of the table through the Linux vlm2-call and through vlm2-call.exe under wine,
# one process per command, each side on a data root of its own provisioned from its stage, in
# the same order; the replies must be equal once each root's own path is written <root>. One
# process per command keeps the comparison to what the data says: a session's in-memory state
# (a self-correction's backup, a calibration still running) depends on timing, which differs
# between the two. The commands listed in known_differences answer differently for a reason
# of the platform's, given beside each; they are run, and their replies printed, not compared.
#   compare_commands.sh LINUX_STAGE WINDOWS_STAGE COMMANDS_DEF WORK
set -uo pipefail
linux_stage=$1 windows_stage=$2 table=$3 work=$4
declare -A known_differences=(
  # ShellExecuteW finds wine's own opener for a PDF and succeeds; the Linux opener is a
  # program of the test's that refuses, so the Linux reply is "no association".
  [Manual_Open]="wine's shell opener"
  # The image-editor scripts run through the process starter and cscript: wine has a script
  # host, which runs the .vbs and answers 3 (no image editor); Linux has none, so the starter
  # ends with its failure code, 0x80000000.
  [Photoshop_ColorSettings]="wine's script host"
  [Photoshop_GetSystemInfo]="wine's script host"
)
if [ ! -x "$linux_stage/vlm2-call" ]; then
  echo "SKIPPED: no Linux build at $linux_stage (run the plain suite first)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/linux" "$work/windows"
names=()
while read -r name; do
  names+=("$name")
done < <(sed -n 's/^VLM_COMMAND(\([A-Za-z0-9_]*\),.*/\1/p' "$table")
echo "${#names[@]} commands"

# Nothing outside is opened on Linux either: the opener is `false`. Wine's output goes to a file:
# a service wine starts with its first program inherits the output, so a pipe might not end.
: >"$work/linux.out"
: >"$work/windows.out"
for name in "${names[@]}"; do
  VELMORA_ROOT=$work/linux VELMORA_OPENER=false "$linux_stage/vlm2-call" "$name" \
    </dev/null >"$work/reply" 2>>"$work/linux.err"
  printf '%s\n' "$(tr -d '\n' <"$work/reply")" >>"$work/linux.out"
  VELMORA_ROOT=Z:$work/windows wine "$windows_stage/vlm2-call.exe" "$name" </dev/null \
    >"$work/reply" 2>>"$work/windows.err"
  printf '%s\n' "$(tr -d '\r\n' <"$work/reply")" >>"$work/windows.out"
done

normalise() {  # the root's path, as JSON writes it, becomes <root>
  sed -e "s#$2#<root>#g" "$1"
}
mapfile -t linux < <(normalise "$work/linux.out" "$work/linux")
mapfile -t windows < <(normalise "$work/windows.out" "Z:$work/windows")
status=0
if [ "${#linux[@]}" -ne "${#names[@]}" ] || [ "${#windows[@]}" -ne "${#names[@]}" ]; then
  echo "FAILED: ${#linux[@]} Linux replies and ${#windows[@]} Windows replies for ${#names[@]} requests"
  tail -n 5 "$work/windows.err"
  exit 1
fi
same=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if [ "${linux[$i]}" = "${windows[$i]}" ]; then
    same=$((same + 1))
  elif [ -n "${known_differences[$name]:-}" ]; then
    echo "known difference: $name (${known_differences[$name]})"
    echo "  Linux:   ${linux[$i]:0:300}"
    echo "  Windows: ${windows[$i]:0:300}"
  else
    echo "DIFFERENT: $name"
    echo "  Linux:   ${linux[$i]:0:600}"
    echo "  Windows: ${windows[$i]:0:600}"
    status=1
  fi
done
echo "$same of ${#names[@]} replies equal"
exit $status
