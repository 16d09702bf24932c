#!/usr/bin/env bash
# How much of each translated program still runs in the interpreter: every program of a build folder (the game,
# the exerciser, the test and discovery cartridges) runs FRAMES benchmark frames, and its interpreter report and
# end state give, per program,
#   rom%    cycles the interpreter spent on code entered at ROM addresses (fallback sites below 0x8000), as a share
#           of all emulated cycles
#   interp% cycles of every interpreter block (code in RAM included), as a share of all emulated cycles
#
#   scripts/interp-share.sh [BUILD_DIR [FRAMES]]
set -euo pipefail

build=${1:-build}
frames=${2:-600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=()
[[ -x $build/orlenvale ]] && programs+=("$build/orlenvale")
[[ -x $build/exerciser/exerciser ]] && programs+=("$build/exerciser/exerciser")
for dir in testroms discovery; do
    [[ -d $build/$dir ]] || continue
    while IFS= read -r exe; do programs+=("$exe"); done < <(find "$build/$dir" -type f -executable -not -path '*/work/*' \
        -not -path '*/discovery-runs/*' | sort)
done

printf '%-60s %12s %12s %8s %8s\n' program rom_cycles all_cycles rom% interp%
for exe in "${programs[@]}"; do
    rm -rf "$work/save" && mkdir -p "$work/save"
    "$exe" --benchmark --limit-frames "$frames" --report-interpreter-hotspots --save-dir "$work/save" \
        --dump-state "$work/state.json" >/dev/null 2>"$work/report.txt" || true
    total=$(sed -n 's/.*"total_cycles": \([0-9]*\).*/\1/p' "$work/state.json" 2>/dev/null || true)
    awk -v name="${exe#"$build"/}" -v total="${total:-0}" '
        /\[INTERP\] Fallback site/ {
            split($5, at, ":")
            for (i = 1; i <= NF; ++i) if ($i ~ /^cycles=/) { sub("cycles=", "", $i); c = $i }
            if (at[2] ~ /^[0-7]/) rom += c
        }
        /\[INTERP\] Summary:/ { for (i = 1; i <= NF; ++i) if ($i ~ /^interpreter_cycles=/) { sub(".*=", "", $i); all = $i } }
        END {
            if (total == 0) { printf "%-60s %12s\n", name, "no end state"; exit }
            printf "%-60s %12d %12d %7.3f%% %7.3f%%\n", name, rom, total, 100 * rom / total, 100 * all / total
        }' "$work/report.txt"
done
