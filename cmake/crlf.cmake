# Copies the text file INPUT to OUTPUT with CR LF line ends, for Windows
# readers: cmake -D INPUT=<file> -D OUTPUT=<file> -P crlf.cmake
file(READ "${INPUT}" text)
# Lines that already end in CR LF keep a single CR.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
