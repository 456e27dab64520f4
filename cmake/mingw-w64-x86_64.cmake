# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread
# variant of g++-mingw-w64-x86-64, which has std::thread and std::jthread).
# scripts/windows.sh configures with it; cmake/README.md says how to by hand.
#
# PELAGRIN_WINDOWS_PREFIX: the folders that scripts/windows_libs.sh fills
# with the libraries built for this target (a CMake list). They and the
# toolchain's own root are the only places searched for headers, libraries
# and packages: nothing of the build machine's leaks into the Windows build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELAGRIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELAGRIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELAGRIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELAGRIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PELAGRIN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PELAGRIN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELAGRIN_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${PELAGRIN_MINGW_TRIPLE} ${PELAGRIN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefixes' .pc files and the toolchain's.
set(pelagrin_pc_dirs /usr/${PELAGRIN_MINGW_TRIPLE}/lib/pkgconfig)
foreach(prefix ${PELAGRIN_WINDOWS_PREFIX})
  list(APPEND pelagrin_pc_dirs ${prefix}/lib/pkgconfig ${prefix}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" pelagrin_pc_dirs "${pelagrin_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pelagrin_pc_dirs}")
unset(ENV{PKG_CONFIG_PATH})
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)

# Windows 10 and later: the interfaces the agent calls (and Asio's) are
# declared for that version.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# Every executable carries its own C++ runtime, libgcc and winpthread: it
# runs from its folder with nothing of mingw's installed beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# zlib is the toolchain's (libz-mingw-w64-dev): its static library, not the
# import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
