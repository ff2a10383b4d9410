# Runs cases of the Windows end-to-end test program in zones beside the one
# windows_end_to_end runs in (5:45 east of UTC): UTC, where Wine's wmic
# writes its offset as +00; an hour east, +60; and Newfoundland, 3:30 west
# with daylight-saving time, where local times and offsets change with the
# date. Wine takes the zone from TZ, process by process. Each must pass.
# cmake -DEMULATOR=LOADER -DPROGRAM=windows_e2e_test.exe -DEXE=PATH -P this
set(runs
  "UTC|Value.WmicShapeAgreesWithWmic:Moment.GivenMomentGivesItsValues"
  "Africa/Lagos|Value.WmicShapeAgreesWithWmic"
  "America/St_Johns|Value.WmicShapeAgreesWithWmic:Moment.*:File.GivesItsWriteTime")
set(failed "")
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 zone)
  list(GET run 1 filter)
  set(ENV{TZ} ${zone})
  execute_process(
    COMMAND ${EMULATOR} ${PROGRAM} ${EXE} --gtest_filter=${filter}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  message("== TZ=${zone}\n${out}${err}")
  if(NOT status EQUAL 0)
    list(APPEND failed ${zone})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "cases failed in the zones: ${failed}")
endif()
