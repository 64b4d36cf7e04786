#!/usr/bin/env bash
# Makes sure that the build's tools and libraries are on this (Debian) machine. Installs what is
# missing when it may (root, or sudo without a password prompt); otherwise names the packages and
# fails. Quick when everything is present: one dpkg query per package, nothing else.
set -euo pipefail

packages=(
    g++                 # the compiler
    cmake
    ninja-build
    pkg-config
    libgtest-dev        # GoogleTest
    libgmock-dev        # GMock
    libbenchmark-dev    # Google Benchmark
    zlib1g-dev          # gzip-compressed scenes
    libssl-dev          # the model cipher
    clang               # the fuzz target
    libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes for clang
    locales             # a decimal-comma locale for the number tests
)

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

# The number tests prove that a decimal-comma locale changes nothing; they skip without one.
ensure_comma_locale() {
    if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ] && command -v localedef >/dev/null 2>&1; then
        localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 ||
            echo "install-deps: could not make the de_DE.UTF-8 locale; the locale tests will skip" >&2
    fi
    return 0
}

if [ ${#missing[@]} -eq 0 ]; then
    ensure_comma_locale
    exit 0
fi

echo "install-deps: missing packages: ${missing[*]}" >&2

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    echo "install-deps: not root and no sudo; install them with:" >&2
    echo "    sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
ensure_comma_locale
