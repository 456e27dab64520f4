#!/usr/bin/env bash
# Builds the libraries of the Windows build for x86_64-w64-mingw32 from
# Debian's own source packages, at the versions of the Linux build's
# packages (apt-get source NAME=VERSION; setup.sh adds the deb-src entry),
# and prints the folders they are installed in as a CMake list on standard
# output (everything else goes to standard error):
#
#   RE2          its generated tables made by its own perl and python
#                generators over Debian's unicode-data
#   utf8proc
#   libpsl       psl.c and lookup_string_in_fixed_set.c, with the built-in
#                list that its own psl-make-dafsa makes from Debian's
#                publicsuffix list
#   curl         Schannel, static, HTTP only
#   googletest   from the source that libgtest-dev ships (/usr/src/googletest)
#   headers      Boost's and RapidJSON's, as the Linux build has them
#
# zlib is the toolchain's own (libz-mingw-w64-dev). Each library goes to a
# folder of its own under the cache ($PELAGRIN_WINDOWS_CACHE, else
# ~/.cache/pelagrin-windows), outside the checkout and shared by every
# clone, named by its version and a key of the toolchain's versions, the
# toolchain file and its own recipe below: a folder that is there is used
# as it is, so a second run or another clone builds nothing. A folder is
# complete or absent (built aside, then renamed), and two runs at once
# build each library once (a lock per library).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${PELAGRIN_JOBS:-$(nproc)}
cache=${PELAGRIN_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelagrin-windows}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32

say() { echo "windows-libs: $*" >&2; }

# The version of an installed package, or nothing.
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }
# The source package and its version that an installed binary package
# was built from.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

tool_key=$( {
  installed_version g++-mingw-w64-x86-64-posix
  installed_version gcc-mingw-w64-x86-64-posix
  installed_version mingw-w64-x86-64-dev
  installed_version libz-mingw-w64-dev
  installed_version cmake
  sha256sum "$toolchain"
} | sha256sum | cut -c1-12)

mkdir -p "$cache/tmp"

# fetch_source NAME=VERSION DIR: the patched source tree of a Debian source
# package, unpacked in DIR; prints the tree's path.
fetch_source() {
  local spec=$1 dir=$2
  (cd "$dir" && apt-get source -qq "$spec" >&2 2>&1)
  local name=${spec%%=*}
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1
}

cmake_build() { # SOURCE BUILD PREFIX STAGE [CMAKE ARGS...]
  local src=$1 build=$2 prefix=$3 stage=$4
  shift 4
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib "$@" >&2
  cmake --build "$build" -j "$jobs" >&2
  DESTDIR=$stage cmake --install "$build" >&2
}

# A .pc file for a library installed without one, in STAGE's copy of PREFIX.
write_pc() { # STAGE PREFIX NAME VERSION LIBS [CFLAGS]
  mkdir -p "$1$2/lib/pkgconfig"
  cat >"$1$2/lib/pkgconfig/$3.pc" <<EOF
prefix=$2
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $3
Description: $3 for $triple
Version: $4
Libs: -L\${libdir} $5
Cflags: -I\${includedir}${6:+ $6}
EOF
}

# Each recipe: build_NAME WORK PREFIX STAGE, with its source's NAME=VERSION
# in $spec; it installs into STAGE's copy of PREFIX.
build_re2() {
  local src
  src=$(fetch_source "$spec" "$1")
  # The dfsg source leaves out the tables that its generators make.
  (cd "$src" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  cmake_build "$src" "$1/build" "$2" "$3" -DRE2_BUILD_TESTING=OFF
  write_pc "$3" "$2" re2 "${spec#*=}" "-lre2 -pthread"
}

build_utf8proc() {
  local src
  src=$(fetch_source "$spec" "$1")
  cmake_build "$src" "$1/build" "$2" "$3" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
  # Its .pc file names the export define of the DLL build: this is the
  # static one.
  sed -i 's/-DUTF8PROC_EXPORTS/-DUTF8PROC_STATIC/' "$3$2/lib/pkgconfig/libutf8proc.pc"
}

build_libpsl() {
  local src version
  src=$(fetch_source "$spec" "$1")
  version=$(cat "$src/version.txt")
  local major=${version%%.*} rest=${version#*.}
  local minor=${rest%%.*} patch=${rest#*.}
  local b=$1/build
  mkdir -p "$b" "$3$2/include" "$3$2/lib"
  python3 "$src/src/psl-make-dafsa" --output-format=cxx+ /usr/share/publicsuffix/public_suffix_list.dat \
    "$b/suffixes_dafsa.h" >&2
  printf '#define ENABLE_BUILTIN 1\n#define HAVE_STRINGS_H 1\n#define PACKAGE_VERSION "%s"\n' \
    "$version" >"$b/config.h"
  sed -e "s/@LIBPSL_VERSION@/$version/" -e "s/@LIBPSL_VERSION_MAJOR@/$major/" \
    -e "s/@LIBPSL_VERSION_MINOR@/$minor/" -e "s/@LIBPSL_VERSION_PATCH@/$patch/" \
    -e "s/@LIBPSL_VERSION_NUMBER@/$(printf '0x%02x%02x%02x' "$major" "$minor" "$patch")/" \
    "$src/include/libpsl.h.in" >"$3$2/include/libpsl.h"
  local f
  for f in psl lookup_string_in_fixed_set; do
    $triple-gcc-posix -O2 -DHAVE_CONFIG_H -DBUILDING_PSL -DPSL_STATIC -D_WIN32_WINNT=0x0A00 \
      -I"$b" -I"$3$2/include" -c "$src/src/$f.c" -o "$b/$f.o"
  done
  $triple-gcc-ar-posix rcs "$3$2/lib/libpsl.a" "$b/psl.o" "$b/lookup_string_in_fixed_set.o"
  write_pc "$3" "$2" libpsl "$version" "-lpsl -lws2_32" "-DPSL_STATIC"
}

build_curl() {
  local src
  src=$(fetch_source "$spec" "$1")
  cmake_build "$src" "$1/build" "$2" "$3" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON \
    -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF -DPICKY_COMPILER=OFF
}

build_googletest() {
  cp -r /usr/src/googletest "$1/src"
  cmake_build "$1/src" "$1/build" "$2" "$3" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_headers() {
  mkdir -p "$3$2/include"
  ln -s /usr/include/boost "$3$2/include/boost"
  ln -s /usr/include/rapidjson "$3$2/include/rapidjson"
}

# library NAME SPEC [INPUTS]: the folder of NAME built from SPEC
# (NAME=VERSION; INPUTS the versions of what else it reads), built first
# when it is not in the cache.
library() {
  local name=$1 inputs=${3:-}
  spec=$2
  local key
  key=$( {
    echo "$tool_key $spec $inputs"
    declare -f "build_$name" fetch_source cmake_build write_pc
  } | sha256sum | cut -c1-12)
  local prefix
  prefix=$cache/$(echo "$name-${spec#*=}" | tr -c 'A-Za-z0-9._\n-' _)-$key
  if [ ! -f "$prefix/.complete" ]; then
    exec 9>"$cache/.lock-$name"
    flock 9
    if [ ! -f "$prefix/.complete" ]; then
      local work start=$SECONDS
      work=$(mktemp -d "$cache/tmp/$name.XXXXXX")
      say "building $name ($spec) for $triple"
      if ! "build_$name" "$work" "$prefix" "$work/stage" >"$work/log" 2>&1; then
        say "$name failed; the end of its log ($work/log):"
        tail -n 40 "$work/log" >&2
        exit 1
      fi
      touch "$work/stage$prefix/.complete"
      rm -rf "$prefix"
      mv "$work/stage$prefix" "$prefix"
      rm -rf "$work"
      say "built $name in $((SECONDS - start))s"
    fi
    exec 9>&-
  fi
  echo "$prefix"
}

# The Linux build's versions, from the packages setup.sh installs.
specs=(
  "re2 $(source_of libre2-dev)"
  "utf8proc $(source_of libutf8proc-dev)"
  "libpsl $(source_of libpsl-dev) publicsuffix=$(installed_version publicsuffix)"
  "curl $(source_of libcurl4-openssl-dev)"
  "googletest googletest=$(installed_version googletest)"
  "headers boost=$(installed_version libboost1.81-dev) rapidjson=$(installed_version rapidjson-dev)"
)

# The libraries build side by side (their configure steps are serial).
pids=()
outs=()
for entry in "${specs[@]}"; do
  read -r name spec extra <<<"$entry"
  out=$(mktemp "$cache/tmp/out.XXXXXX")
  outs+=("$out")
  (library "$name" "$spec" "$extra" >"$out") &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
prefixes=()
for out in "${outs[@]}"; do
  prefixes+=("$(cat "$out")")
  rm -f "$out"
done
[ "$status" -eq 0 ] || exit 1
(
  IFS=';'
  echo "${prefixes[*]}"
)
