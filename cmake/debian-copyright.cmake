# Writes the Debian copyright file, in the machine-readable format, from the
# MIT licence: cmake -D INPUT=LICENSE -D OUTPUT=<file> -P debian-copyright.cmake
# The licence's copyright line names the holders and the text after it is the
# licence itself, which Debian calls Expat.
file(READ "${INPUT}" text)
if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.+)$")
  message(FATAL_ERROR "${INPUT}: no copyright line followed by the licence")
endif()
set(holders "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" licence "${CMAKE_MATCH_2}")

# Continuation lines start with a blank; an empty line is written as " .".
while(licence MATCHES "\n\n")
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
endwhile()
string(REPLACE "\n" "\n " licence "${licence}")

file(WRITE "${OUTPUT}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quorvanta

Files: *
Copyright: ${holders}
License: Expat
 ${licence}
")
