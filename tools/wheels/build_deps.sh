#!/usr/bin/env bash
# Builds zlib and expat as static, position-independent libraries into a
# prefix, for a wheel that carries its own copies of both. The build takes
# them with -DZUCLASS_STATIC_DEPS=ON, from build/wheel-deps of the source
# tree (the default PREFIX) or from CMAKE_PREFIX_PATH.
#
#   bash tools/wheels/build_deps.sh [PREFIX]
#
# The sources are Debian's, pinned by SHA-256 (Debian's index publishes
# these sums): from Debian's mirror, or from its snapshot archive once the
# mirror has moved on to newer releases. The same script serves the local
# wheel build (tools/wheels/build_linux_wheel.sh) and every job of the
# hosted workflow (.github/workflows/wheels.yml), macOS and Windows
# included. Needs bash, curl (or Python), tar and a C compiler; CMake is
# installed with pip when missing. Builds for another system with
# CMAKE_TOOLCHAIN_FILE set in the environment.
set -euo pipefail

prefix=${1:-$(dirname "$0")/../../build/wheel-deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, file, sha256, folder inside, snapshot date
sources=(
    "zlib zlib_1.3.dfsg+really1.3.1.orig.tar.gz 60dd315c07f616887caa029408308a018ace66e3d142726a97db164b3b8f69fb zlib-1.3.1 20250101T000000Z"
    "expat expat_2.8.3.orig.tar.gz 533659a16e0184035a99fd8e783f1ad61a887a7bf8586a8681740b9d7ed42389 libexpat-R_2_8_3/expat 20261201T000000Z"
)

fetch() {  # URL FILE
    if command -v curl >/dev/null; then
        curl -fsSL --retry 3 -o "$2" "$1"
    else
        python3 -c 'import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])' "$1" "$2"
    fi
}

sha256_of() {
    if command -v sha256sum >/dev/null; then sha256sum "$1" | cut -d' ' -f1
    else shasum -a 256 "$1" | cut -d' ' -f1
    fi
}

if ! command -v cmake >/dev/null; then
    python3 -m venv "$work/cmake" && "$work/cmake/bin/pip" install -q cmake
    PATH="$work/cmake/bin:$PATH"
fi

for entry in "${sources[@]}"; do
    read -r name file sum folder when <<<"$entry"
    pool="pool/main/${name:0:1}/$name/$file"
    archive="$work/$file"
    got=""
    for url in "https://deb.debian.org/debian/$pool" "https://snapshot.debian.org/archive/debian/$when/$pool"; do
        if fetch "$url" "$archive" 2>/dev/null && [[ $(sha256_of "$archive") == "$sum" ]]; then
            got=$url
            break
        fi
    done
    if [[ -z $got ]]; then
        echo "build_deps.sh: could not fetch $file with SHA-256 $sum" >&2
        exit 1
    fi
    tar -xzf "$archive" -C "$work"
    src="$work/$folder"
    if [[ $name == zlib ]]; then
        # Debian's source of zlib leaves out the Windows resources its own
        # CMake build asks for; the library itself is these files.
        cat >"$src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.15)
project(zlib C)
add_library(zlib STATIC adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c
            infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c)
if(MSVC)
  set_target_properties(zlib PROPERTIES OUTPUT_NAME zlibstatic)
  target_compile_definitions(zlib PRIVATE _CRT_SECURE_NO_DEPRECATE _CRT_NONSTDC_NO_DEPRECATE)
else()
  set_target_properties(zlib PROPERTIES OUTPUT_NAME z)
  target_compile_definitions(zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
endif()
install(TARGETS zlib ARCHIVE DESTINATION lib)
install(FILES zlib.h zconf.h DESTINATION include)
CMAKE
    fi
    options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$prefix"
             -DBUILD_SHARED_LIBS=OFF)
    if [[ $name == expat ]]; then
        options+=(-DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF
                  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF)
    fi
    cmake -S "$src" -B "$work/build-$name" "${options[@]}" >/dev/null
    cmake --build "$work/build-$name" --config Release --parallel >/dev/null
    cmake --install "$work/build-$name" --config Release >/dev/null
    echo "build_deps.sh: $name from $got into $prefix"
done
