#!/usr/bin/env bash
# run-demo.sh BUILD_DIR OUT_DIR: runs the sample training page of examples/ through wirebay-host.
#
# The working folder is OUT_DIR/page: the page's models, schematic, starting save file and host
# script are copied there, and its prototype library is enciphered there with a key made for
# this run alone. The key lives in a private temporary file that is removed when the run ends:
# only its path goes into WIREBAY_MODEL_KEY, and the key is never printed, never on a command
# line and never kept in the tree or in OUT_DIR. The run prints the transcript and leaves in
# OUT_DIR:
#   transcript.txt                      what wirebay-host printed for demo.txt
#   work.txt                            the save file: the assembly with the wiring appended
#   trainee_ne555-led.txt_JieXian.wrl   the connection file
#   scene.wrl                           the scene exported with key B
#   readback.txt                        the exported scene read back into a fresh engine
#   scene-view.wrl, scene.png           the copy of the scene that view3dscene draws, and its
#                                       picture (when view3dscene and xvfb-run are installed)
# Exit status: 0 when the page ran to its end and its final check passed; the picture is extra.
#
# run-demo.sh --check BUILD_DIR OUT_DIR runs the page the same way without printing it and
# without the picture, and compares the transcript with demo.expected: exit 0 when they are the
# same, 1 with the differences otherwise (a check that the sample page still runs).
set -euo pipefail

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
if [ $# -ne 2 ]; then
    echo "usage: run-demo.sh [--check] BUILD_DIR OUT_DIR" >&2
    exit 2
fi
page_src=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
page="$out/page"
host="$build/tools/wirebay-host"
cipher="$build/tools/modelcipher"
for tool in "$host" "$cipher"; do
    if [ ! -x "$tool" ]; then
        echo "run-demo: $tool is not built" >&2
        exit 1
    fi
done

# Only what this script writes is removed.
rm -rf "$page"
rm -f "$out"/transcript.txt "$out"/readback.txt "$out"/work.txt "$out"/*_JieXian.wrl \
    "$out"/scene.wrl "$out"/scene-view.wrl "$out"/scene.png "$out"/render.log
mkdir -p "$page"
for f in quorvel_board.wrl quorvel_Virtualboard.wrl jack.wrl ne555.wrl resistor.wrl led.wrl \
    multimeter.wrl ne555-led.txt start.txt demo.txt readback.txt; do
    cp "$page_src/$f" "$page/$f"
done

private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
(umask 077 && "$cipher" genkey >"$private/model.key")
export WIREBAY_MODEL_KEY="$private/model.key"
"$cipher" encrypt "$page_src/protos.wrl" "$page/protos.wrl"

export WIREBAY_SCENE_EXPORT="$out/scene.wrl"
export WIREBAY_REGISTRY="$page/registry.txt"
status=0
if [ "$check" -eq 1 ]; then
    "$host" "$page/demo.txt" >"$out/transcript.txt" || status=$?
else
    "$host" "$page/demo.txt" | tee "$out/transcript.txt" || status=$?
fi
if [ "$status" -ne 0 ]; then
    echo "run-demo: wirebay-host stopped with exit code $status" >&2
    exit 1
fi
if [ "$check" -eq 1 ]; then
    if ! diff -u "$page_src/demo.expected" "$out/transcript.txt"; then
        echo "run-demo: the transcript of demo.txt differs from demo.expected" >&2
        exit 1
    fi
    echo "run-demo: the transcript of demo.txt is as expected"
    exit 0
fi
for f in "$page"/work.txt "$page"/*_JieXian.wrl; do
    if [ -f "$f" ]; then cp "$f" "$out/"; fi
done

echo
echo "==== The sample page ran to its end; its files are in $out"
if ! grep -q '^message WM_CIRCUIT_VALIDATED wParam=0 ' "$out/transcript.txt" ||
    ! grep -q '无接线错误' "$out/transcript.txt" || ! grep -q '无连接丢失' "$out/transcript.txt" ||
    ! grep -q '^tick 12: 1 timer call(s) lamp' "$out/transcript.txt"; then
    echo "run-demo: the final check did not pass, or the running lights did not play" >&2
    exit 1
fi
echo "The final check passed: no wrong wire, no wrong wire material, no connection missing;"
echo "the running lights played."
# The multimeter writes its reading into the display fields of its range node.
reading=$(grep -A12 'MeterRange MeterRange {' "$out/scene.wrl" | grep -E '^ *(Set_V|R) "' | tr -s ' ' | tr '\n' ' ' || true)
if [ -n "$reading" ]; then
    echo "The multimeter on R3 shows:$reading"
fi

if [ ! -s "$out/scene.wrl" ]; then
    echo "run-demo: key B exported no scene" >&2
    exit 1
fi
"$cipher" encrypt "$out/scene.wrl" "$page/scene.enc"
status=0
"$host" "$page/readback.txt" >"$out/readback.txt" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^InitProto -> S_OK$' "$out/readback.txt"; then
    echo "run-demo: the exported scene does not read back (see $out/readback.txt)" >&2
    exit 1
fi
echo "The exported scene reads back in the engine: $out/scene.wrl"

perl "$page_src/scene-for-viewer.pl" "$out/scene.wrl" "$out/scene-view.wrl"
if ! command -v view3dscene >/dev/null 2>&1 || ! command -v xvfb-run >/dev/null 2>&1; then
    echo "No picture: view3dscene and xvfb are not installed. Install them with"
    echo "    sudo apt-get install view3dscene xvfb"
    echo "and run make demo again, or draw the picture yourself with"
    echo "    xvfb-run -a -s \"-screen 0 800x600x24\" view3dscene $out/scene-view.wrl --geometry 800x600 --screenshot 0 $out/scene.png"
    exit 0
fi
# view3dscene keeps its settings and log under the configuration folders: give it its own.
mkdir -p "$private/config" "$private/data" "$private/cache"
status=0
XDG_CONFIG_HOME="$private/config" XDG_DATA_HOME="$private/data" XDG_CACHE_HOME="$private/cache" \
    timeout 120 xvfb-run -a -s "-screen 0 800x600x24" \
    view3dscene "$out/scene-view.wrl" --geometry 800x600 --screenshot 0 "$out/scene.png" \
    >"$private/render.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$out/scene.png" ]; then
    cat "$private/render.out" "$private"/config/view3dscene/*.log >"$out/render.log" 2>/dev/null || true
    echo "No picture: view3dscene could not draw the scene (exit code $status; see $out/render.log)."
    exit 0
fi
echo "The picture of the scene: $out/scene.png"
