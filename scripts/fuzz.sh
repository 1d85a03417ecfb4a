#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into ./build-fuzz and runs each for the given
# number of seconds (default 60; CI runs 30). Seeds: fuzz/seeds, the shipped templates and
# the texts in them; inputs that once crashed live in fuzz/regressions and are replayed first.
# A crash leaves its input in build-fuzz/crash-<target>-* and fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECS="${1:-60}"
BUILD="${KARVEL_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
TARGETS=(fuzz_frx fuzz_expression fuzz_connection fuzz_ini fuzz_search)
GEN=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$BUILD/Makefile" ]; then GEN=(-G Ninja); fi
cmake -S "$ROOT/fuzz" -B "$BUILD" "${GEN[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2

CORPUS="$BUILD/corpus"
for t in "${TARGETS[@]}"; do
    mkdir -p "$CORPUS/$t"
    if [ -d "$ROOT/fuzz/seeds/$t" ]; then cp -n "$ROOT/fuzz/seeds/$t"/* "$CORPUS/$t/"; fi
done
cp -n "$ROOT"/src/reports/templates/*.fr3 "$CORPUS/fuzz_frx/"
# Every memo text of the templates seeds the expression parser.
python3 - "$ROOT/src/reports/templates" "$CORPUS/fuzz_expression" <<'PY'
import sys, pathlib, xml.etree.ElementTree as ET
src, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
n = 0
for f in sorted(src.glob("*.fr3")):
    for el in ET.parse(f).iter():
        text = el.get("Text")
        if text and "[" in text:
            (out / f"{f.stem}-{n}.txt").write_text(text, encoding="utf-8")
            n += 1
PY

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
# Font and system-library caches live until exit; the sanitizer build ignores the same ones.
export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
for t in "${TARGETS[@]}"; do
    if compgen -G "$ROOT/fuzz/regressions/$t/*" >/dev/null; then
        echo "== $t: replaying fuzz/regressions/$t"
        "$BUILD/$t" "$ROOT/fuzz/regressions/$t"/*
    fi
    echo "== $t: ${SECS} s"
    "$BUILD/$t" -max_total_time="$SECS" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$BUILD/crash-$t-" "$CORPUS/$t" 2>&1 | grep -E "^(stat::number_of_executed_units|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|INFO: Running)" || true
    if compgen -G "$BUILD/crash-$t-*" >/dev/null; then
        echo "$t found a crash: $(ls "$BUILD"/crash-$t-*)" >&2
        exit 1
    fi
done
