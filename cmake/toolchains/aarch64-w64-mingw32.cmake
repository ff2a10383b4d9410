# Cross build for ARM64 Windows with Debian's clang and lld (clang-14, lld-14,
# llvm-14). Debian has no MinGW-w64 compiler, C run-time or import libraries
# for ARM64; the program needs none of them: clang compiles for the target
# with the MinGW-w64 headers (mingw-w64-common), which serve every target,
# lld links, and the KERNEL32 import library is made at build time from the
# list of the functions the program calls (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# The tools of one LLVM release, the one Debian 12 ships, so that the same
# sources give the same bytes. tools/testing/arm64-tools-missing looks for the same
# files.
set(llvm_tools /usr/lib/llvm-14/bin)
set(mingw_headers /usr/share/mingw-w64/include)
foreach(tool clang++ ld.lld llvm-windres llvm-dlltool llvm-objdump llvm-strip)
  if(NOT EXISTS ${llvm_tools}/${tool})
    message(FATAL_ERROR "${llvm_tools}/${tool} is missing: install the Debian "
      "packages clang-14, lld-14 and llvm-14")
  endif()
endforeach()
if(NOT EXISTS ${mingw_headers}/windows.h)
  message(FATAL_ERROR "${mingw_headers}/windows.h is missing: install the "
    "Debian package mingw-w64-common")
endif()

set(CMAKE_CXX_COMPILER ${llvm_tools}/clang++)
set(CMAKE_CXX_COMPILER_TARGET aarch64-w64-windows-gnu)
set(CMAKE_RC_COMPILER ${llvm_tools}/llvm-windres)
set(CMAKE_DLLTOOL ${llvm_tools}/llvm-dlltool)
set(CMAKE_OBJDUMP ${llvm_tools}/llvm-objdump)
set(CMAKE_STRIP ${llvm_tools}/llvm-strip)
set(CMAKE_AR ${llvm_tools}/llvm-ar)
set(CMAKE_RANLIB ${llvm_tools}/llvm-ranlib)

set(CMAKE_CXX_FLAGS_INIT "-isystem ${mingw_headers}")
# windres preprocesses with the clang beside it, for this target.
set(CMAKE_RC_FLAGS_INIT
  "--target=aarch64-w64-mingw32 -I ${mingw_headers}")
# No link time in the PE header: the same sources give the same exe. No
# debug directory either: lld would link the DWARF that nothing here compiles
# and a build id for it, a section of 512 bytes; the symbol table stays.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-fuse-ld=lld -Wl,--no-insert-timestamp -Wl,--strip-debug")
# No library of the target's to link a test program against: CMake checks
# the compiler by building a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# CMake would link every Windows program against USER32, GDI32 and others by
# default; there are no import libraries of theirs to find for ARM64.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# No Wine here runs ARM64 code. To run the Wine tests, give the wine64 of a
# Wine for arm64, with its wineserver beside it, when configuring:
#   -DCMAKE_CROSSCOMPILING_EMULATOR=/path/to/wine64
