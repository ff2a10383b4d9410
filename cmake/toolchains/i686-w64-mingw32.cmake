# Cross build for i686 Windows with Debian's MinGW-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Wine's 32-bit loader (Debian's wine32:i386) runs 32-bit Windows programs;
# tools/testing/windows-tests first checks that it can on this machine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
