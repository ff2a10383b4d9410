# Runs the Windows end-to-end test program with a filter that matches no
# case: it must fail, saying so in a line of its own.
# cmake -DEMULATOR=LOADER -DPROGRAM=windows_e2e_test.exe -DEXE=PATH -P this
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} ${EXE} --gtest_filter=NoSuchSuite.NoSuchCase
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
message("${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the test program passed with no case run")
endif()
if(NOT out MATCHES "(^|\n)windows_e2e_test: no case matches the filter, so none ran\r?\n")
  message(FATAL_ERROR "no line says that no case ran")
endif()
