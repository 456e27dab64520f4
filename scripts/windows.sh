#!/usr/bin/env bash
# The Windows build: installs what it needs (mingw-w64, wine64 and what the
# library builds read), builds the libraries when the cache lacks them
# (scripts/windows_libs.sh), fetches the Windows ONNX Runtime library,
# cross-builds the agent and the Windows tests into build/windows/ (the
# agent at build/windows/src/agent/pelagrin-agent.exe, with model.bin,
# policy.json and onnxruntime.dll beside it) and runs the tests under wine
# in a prefix made afresh under build/windows/ (scripts/wine.sh).
#
# WINDOWS_STEP: build, run, or both (default); test.sh builds while another
# step runs. PELAGRIN_JOBS: build jobs (the cores); PELAGRIN_CTEST_JOBS:
# ctest's (test.sh's).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${PELAGRIN_JOBS:-$(nproc)}
slots=${PELAGRIN_TEST_SLOTS:-3}
ctest_jobs=${PELAGRIN_CTEST_JOBS:-$((jobs * slots))}
build=build/windows
wine=/usr/lib/wine/wine64
windows_step=${WINDOWS_STEP:-both}

say() { echo "windows: $*" >&2; }

if [ "$windows_step" != run ]; then
  packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine64
    # What the library builds read: apt-get source's unpacking, RE2's table
    # generators and their Unicode data, the public suffix list,
    # googletest's source.
    dpkg-dev perl python3 python3-six unicode-data publicsuffix googletest
  )
  missing=()
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    say "installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi

  # ONNX Runtime: the Windows x64 library shipped inside the npm package
  # that setup.sh takes the Linux one from.
  ort_version=1.30.0
  ort_dll=$root/third_party/onnxruntime/win32-x64/onnxruntime.dll
  ort_sha256=508c362f5673483dd3a086379c392795b2e42d10d5e6f3f90ebd7ac21c97af67
  if [ ! -f "$ort_dll" ] || [ "$(sha256sum "$ort_dll" | cut -d' ' -f1)" != "$ort_sha256" ]; then
    say "fetching onnxruntime-node@$ort_version (Windows x64)"
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    (cd "$tmp" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null)
    member=package/bin/napi-v6/win32/x64/onnxruntime.dll
    tar -xzf "$tmp/onnxruntime-node-$ort_version.tgz" -C "$tmp" "$member"
    got=$(sha256sum "$tmp/$member" | cut -d' ' -f1)
    if [ "$got" != "$ort_sha256" ]; then
      say "checksum mismatch for onnxruntime.dll: got $got, want $ort_sha256"
      exit 1
    fi
    mkdir -p "$(dirname "$ort_dll")"
    install -m 0644 "$tmp/$member" "$ort_dll"
    rm -rf "$tmp"
    trap - EXIT
  fi

  prefix=$(scripts/windows_libs.sh)
  # The same relative paths for every clone (ccache's entries are shared;
  # see test.sh).
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DPELAGRIN_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGRIN_WERROR=ON \
    -DPELAGRIN_TEST_SLOTS="$slots" -DPELAGRIN_WINE="$wine" \
    -DPELAGRIN_ORT_LIBRARY="$ort_dll" >/dev/null
  cmake --build "$build" -j "$jobs"
fi
[ "$windows_step" = build ] && exit 0

# A fresh prefix for each run, ended with the run whatever happens.
prefix_dir=$root/$build/wine
trap 'scripts/wine.sh end "$wine" "$prefix_dir"' EXIT
scripts/wine.sh make "$wine" "$prefix_dir"
(cd "$build" && ctest --output-on-failure -j "$ctest_jobs" --timeout 300)
