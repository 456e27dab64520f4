#!/usr/bin/env bash
# Installs what the build needs on Debian 12. Idempotent: installs only what
# is missing and fetches the ONNX Runtime library only when it is absent or
# does not match its checksum.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  g++ cmake ninja-build pkg-config ccache
  libboost1.81-dev libboost-stacktrace1.81-dev
  libcurl4-openssl-dev rapidjson-dev libre2-dev libutf8proc-dev libpsl-dev
  libqpdf-dev libpoppler-cpp-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  libjpeg-dev libpng-dev libgif-dev libtiff-dev libwebp-dev
  libzip-dev zlib1g-dev libssl-dev libseccomp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3
  # The headless browser of the extension's end-to-end test.
  chromium
)

# The Windows build (scripts/windows.sh) builds its libraries from Debian's
# source packages: apt gets a deb-src entry for each deb entry, once.
src_sources=/etc/apt/sources.list.d/pelagrin-deb-src.sources
if [ -f /etc/apt/sources.list.d/debian.sources ] && [ ! -f "$src_sources" ] &&
  ! grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/debian.sources; then
  echo "setup: adding deb-src entries ($src_sources)"
  src_sudo=()
  [ "$(id -u)" -eq 0 ] || src_sudo=(sudo)
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${src_sudo[@]}" tee "$src_sources" >/dev/null
  "${src_sudo[@]}" apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from another packaging that bundles npm; only ask apt for
# them when the commands are absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    # A minimal Debian has no sudo: say what root has to run instead.
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: installing needs root and there is no sudo; as root, run" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      echo "then run scripts/setup.sh again" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ONNX Runtime: the Linux x64 shared library shipped inside the npm package.
ort_version=1.30.0
ort_dir="$here/third_party/onnxruntime"
ort_lib="$ort_dir/libonnxruntime.so.1"
ort_sha256=ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23
if [ ! -f "$ort_lib" ] || [ "$(sha256sum "$ort_lib" | cut -d' ' -f1)" != "$ort_sha256" ]; then
  echo "setup: fetching onnxruntime-node@$ort_version"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null)
  tar -xzf "$tmp"/onnxruntime-node-"$ort_version".tgz -C "$tmp"
  found=$(find "$tmp/package" -path '*linux/x64/*' -name "libonnxruntime.so.1" -type f | head -n 1)
  [ -n "$found" ] || { echo "setup: no Linux x64 library in onnxruntime-node@$ort_version" >&2; exit 1; }
  got=$(sha256sum "$found" | cut -d' ' -f1)
  if [ "$got" != "$ort_sha256" ]; then
    echo "setup: checksum mismatch for $(basename "$found"): got $got, want $ort_sha256" >&2
    exit 1
  fi
  mkdir -p "$ort_dir"
  install -m 0644 "$found" "$ort_lib"
fi
