// The usage text, three lines, each to be ended by CR LF: the one copy that
// the program prints, the limit programs of bench/ print, and the documents'
// tests hold theirs to. C and C++ alike.
#ifndef QUORVANTA_USAGE_TEXT_H_
#define QUORVANTA_USAGE_TEXT_H_

#define QUORVANTA_USAGE_1 "Usage: Quorvanta EnvVar"
#define QUORVANTA_USAGE_2 \
  "Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch file"
#define QUORVANTA_USAGE_3 "EnvVar is set to date/time in form yymmdd-hhnnss"

#endif  // QUORVANTA_USAGE_TEXT_H_
