# Writes a CTest file that runs each suite of a gtest program as one entry, for builds where a process's
# start and exit cost far more than a case (ASan + UBSan).
#   cmake -D PROGRAM=<exe> -D OUTPUT=<file> -D LABELS=<labels> -D TIMEOUT=<seconds> -P suite_tests.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
# A suite's line starts at the line's start and ends in a dot, before the comment naming a type parameter;
# its cases are indented.
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_/]*\\.( |\n|$)" lines "${listing}")
set(script "")
set(suites "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n?([^.]*)\\..*$" "\\1" suite "${line}")
  list(APPEND suites "${suite}")
  string(APPEND script "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
         "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${LABELS}]==] TIMEOUT ${TIMEOUT})\n")
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no suite:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${script}")
