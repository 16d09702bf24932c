#!/usr/bin/env bash
# The random-program differential for more seeds than CI runs (CI: the first 16, label fuzz). Every seed's program
# (tests/fuzz/gen_program.py) is written, translated after its discovery run, built, and run chained against the
# interpreter with its serial output compared; the seeds go in batches through a build folder of their own.
#
# usage: scripts/fuzz.sh [FIRST [COUNT [BATCH]]]    (default: 1000 seeds from 17, 100 to a batch)
# environment: BUILD (default build-fuzz), JOBS (default: the number of cores)
# Prints one line per failing seed and a summary; the failing seeds' test output is kept in $BUILD/failed/.
set -euo pipefail
cd "$(dirname "$0")/.."

FIRST=${1:-17}
COUNT=${2:-1000}
BATCH=${3:-100}
BUILD=${BUILD:-build-fuzz}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

mkdir -p "$BUILD/failed"
ran=0
failed=0
for ((start = FIRST; start < FIRST + COUNT; start += BATCH)); do
	n=$((FIRST + COUNT - start < BATCH ? FIRST + COUNT - start : BATCH))
	cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLENVALE_FUZZ_FIRST="$start" \
		-DORLENVALE_FUZZ_COUNT="$n" -DORLENVALE_IDIOMS=OFF -DTESTROM_DIR=/nonexistent \
		-DDISCOVERY_DIR=/nonexistent >/dev/null
	# A seed whose program does not build is a failure too: keep going, then let its test report it.
	cmake --build "$BUILD" -j "$JOBS" --target fuzz_programs -- -k >"$BUILD/batch.log" 2>&1 || true
	ctest --test-dir "$BUILD" -L fuzz -j "$JOBS" --output-on-failure >"$BUILD/ctest.log" 2>&1 || true
	for ((seed = start; seed < start + n; ++seed)); do
		ran=$((ran + 1))
		if ! grep -q "chained/fuzz_${seed} \.*   Passed" "$BUILD/ctest.log"; then
			failed=$((failed + 1))
			echo "seed $seed: failed"
			awk -v t="chained/fuzz_${seed} " 'index($0, t) { on = 1 } on { print } /^[0-9]+\/[0-9]+ Test/ && !index($0, t) { on = 0 }' \
				"$BUILD/ctest.log" >"$BUILD/failed/seed_${seed}.log"
		fi
	done
	# What a batch built is not needed again.
	rm -rf "$BUILD"/translated/fuzz_* "$BUILD"/chained/chained_fuzz_* "$BUILD"/fuzz \
		"$BUILD"/tests/CMakeFiles/fuzz_*_code.dir "$BUILD"/tests/CMakeFiles/chained_fuzz_*.dir \
		"$BUILD"/tests/libfuzz_*_code.a
	echo "seeds $start-$((start + n - 1)): done ($failed failed of $ran so far)"
done
echo "$ran seeds, $failed failed"
[ "$failed" -eq 0 ]
