#!/usr/bin/env bash
# Makes sure that the demo's picture can be drawn on this (Debian) machine: view3dscene renders
# the exported scene and xvfb gives it a screen. Installs what is missing when it may (root, or
# sudo without a password prompt); otherwise names the packages and says how to get them. It
# never fails: the demo runs without them and only the picture is left out. Quick when
# everything is present: one dpkg query per package, nothing else.
set -uo pipefail

packages=(
    view3dscene  # renders the exported VRML scene to a PNG
    xvfb         # the virtual screen it draws on (xvfb-run)
)

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-demo-deps: missing packages: ${missing[*]}" >&2

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    echo "install-demo-deps: not root and no sudo; the demo runs without its picture. Install them with:" >&2
    echo "    sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if ! { "${as_root[@]}" apt-get update && "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }; then
    echo "install-demo-deps: could not install ${missing[*]}; the demo runs without its picture." >&2
    echo "    sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
fi
exit 0
