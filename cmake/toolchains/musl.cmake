# Linux build against musl instead of glibc: the system's g++, given the
# driver settings of Debian's musl-gcc (musl-tools), which put musl's headers,
# start files and libc.a in place of glibc's. The program uses C headers and
# no C++ library type, so it needs no C++ library built for musl.
set(musl_gcc_settings
    /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-musl/musl-gcc.specs)
if(NOT EXISTS ${musl_gcc_settings})
  message(FATAL_ERROR
    "${musl_gcc_settings} is missing: install the Debian package musl-tools")
endif()

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
find_program(musl_link_driver NAMES gcc REQUIRED)

# -nostdinc++: glibc's C++ headers would pull in glibc's C headers.
set(CMAKE_CXX_FLAGS_INIT "-specs=${musl_gcc_settings} -nostdinc++")
# The C driver links: g++ would add glibc's libstdc++, and gcc 12 has no
# -nostdlib++. So a reference to the C++ library fails at the link instead of
# pulling in code built for glibc. What gcc adds is musl's libc and the
# compiler's own libgcc, which knows no C library.
set(CMAKE_CXX_LINK_EXECUTABLE
    "${musl_link_driver} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
