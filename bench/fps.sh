#!/usr/bin/env bash
# Emulated frames per second of the benchmark mode against the peer emulator, on the game's attract mode and on
# cpu_instrs, DMG and CGB. The two programs run alternately, RUNS times each, and the medians are compared.
# Both sides are timed in CPU seconds of the emulation loop (the busy machine skews wall clocks): the peer reports
# its loop's CPU time; ours is the process's CPU time minus that of a one-frame run (start-up and shut-down).
#
# usage: bench/fps.sh [RUNS [FRAMES]]
# environment: BUILD (default build), PEER (the peer runner), ONLY (a pattern: run only the matching rows)
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-5}
FRAMES=${2:-3000}
BUILD=${BUILD:-build}
if [ -z "${PEER:-}" ]; then
	for p in ../shared/anchors/mgba-run/mgba-run ../../shared/anchors/mgba-run/mgba-run; do
		if [ -x "$p" ]; then PEER=$p; break; fi
	done
fi
TESTROMS=${TESTROMS:-}
if [ -z "$TESTROMS" ]; then
	for t in ../shared/testroms ../../shared/testroms; do
		if [ -d "$t" ]; then TESTROMS=$t; break; fi
	done
fi

cpu_seconds() {  # user + system seconds of one run of "$@"
	local t
	t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
	awk -v u="${t% *}" -v s="${t#* }" 'BEGIN { printf "%.4f\n", u + s }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# name, our program, its model option, peer model, image
bench_one() {
	if [ -n "${ONLY:-}" ] && ! [[ $1 =~ $ONLY ]]; then return; fi
	local name=$1 prog=$2 model=$3 peer_model=$4 image=$5 ours=() peer=() i base full
	base=$( for i in 1 2 3; do cpu_seconds "$prog" --benchmark --model "$model" --limit-frames 1; done | median)
	for ((i = 0; i < RUNS; ++i)); do
		full=$(cpu_seconds "$prog" --benchmark --model "$model" --limit-frames "$FRAMES")
		ours+=("$(awk -v f="$FRAMES" -v a="$full" -v b="$base" 'BEGIN { printf "%.1f", (f - 1) / (a - b) }')")
		if [ -n "${PEER:-}" ]; then
			peer+=("$("$PEER" -m "$peer_model" -f "$FRAMES" "$image" 2>/dev/null |
				awk -v f="$FRAMES" '/^loop_cpu_seconds:/ { printf "%.1f", f / $2 }')")
		fi
	done
	local o p
	o=$(printf '%s\n' "${ours[@]}" | median)
	if [ -n "${PEER:-}" ]; then
		p=$(printf '%s\n' "${peer[@]}" | median)
		awk -v n="$name" -v o="$o" -v p="$p" 'BEGIN { printf "%-18s %10.1f %10.1f %7.2fx\n", n, o, p, o / p }'
	else
		printf '%-18s %10.1f %10s %8s\n' "$name" "$o" "-" "-"
	fi
}

printf '%-18s %10s %10s %8s   (%s frames, median of %s, CPU seconds)\n' cartridge ours peer ratio "$FRAMES" "$RUNS"
bench_one "game dmg" "$BUILD/orlenvale" dmg dmg "$BUILD/cartridge/orlenvale.gb"
bench_one "game cgb" "$BUILD/orlenvale" cgb cgb "$BUILD/cartridge/orlenvale.gb"
cpu=$BUILD/testroms/blargg/cpu_instrs/cpu_instrs
if [ -x "$cpu" ] && [ -n "$TESTROMS" ]; then
	bench_one "cpu_instrs dmg" "$cpu" dmg dmg "$TESTROMS/blargg/cpu_instrs/cpu_instrs.gb"
	bench_one "cpu_instrs cgb" "$cpu" cgb cgb "$TESTROMS/blargg/cpu_instrs/cpu_instrs.gb"
fi
