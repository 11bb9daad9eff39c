# Run after a test program is built (cmake -P): lists its GoogleTest cases
# and writes CTEST_FILE, which registers them with CTest in groups of about
# GROUP_SIZE consecutive cases, each group one process. Starting the program
# once per case costs more than most cases do (the sanitizer runtime, the
# Driver Manager loading the driver, a database made again for each case):
# a group pays it once. GROUP_SIZE 1 registers each case alone under its own
# name, as GoogleTest's discovery does.
#
# Inputs: TEST_TARGET, TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_PREFIX (before
# a lone case's name), GROUP_SIZE, CASE_TIMEOUT (seconds per case), LABELS,
# ENVIRONMENT, CTEST_FILE.
cmake_minimum_required(VERSION 3.24)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}" TIMEOUT 60
  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${_rc}):\n${_out}${_err}")
endif()

# Suite lines start in the first column and end with "." (a comment may
# follow); case lines are indented. Comments name parameter values.
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_cases "")
set(_suite "")
foreach(_l IN LISTS _lines)
  if(_l MATCHES "^  ")
    string(REGEX REPLACE " +#.*" "" _c "${_l}")
    string(STRIP "${_c}" _c)
    list(APPEND _cases "${_suite}.${_c}")
  elseif(_l MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(_kvd_quote out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

set(_props "")
_kvd_quote(_wd "${TEST_WORKING_DIR}")
string(APPEND _props " WORKING_DIRECTORY ${_wd}")
if(LABELS)
  _kvd_quote(_q "${LABELS}")
  string(APPEND _props " LABELS ${_q}")
endif()
if(ENVIRONMENT)
  _kvd_quote(_q "${ENVIRONMENT}")
  string(APPEND _props " ENVIRONMENT ${_q}")
endif()

list(LENGTH _cases _n)
set(_script "")
if(_n EQUAL 0)
  # A program without cases still runs once: it must start and end cleanly.
  set(_groups 0)
elseif(GROUP_SIZE LESS_EQUAL 1)
  set(_groups ${_n})
else()
  math(EXPR _groups "(${_n} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
endif()

if(_groups EQUAL 0)
  _kvd_quote(_exe "${TEST_EXECUTABLE}")
  string(APPEND _script "add_test([==[${TEST_TARGET}]==] ${_exe})\n"
    "set_tests_properties([==[${TEST_TARGET}]==] PROPERTIES TIMEOUT ${CASE_TIMEOUT}${_props})\n")
elseif(GROUP_SIZE LESS_EQUAL 1)
  foreach(_c IN LISTS _cases)
    _kvd_quote(_name "${TEST_PREFIX}${_c}")
    _kvd_quote(_exe "${TEST_EXECUTABLE}")
    _kvd_quote(_f "--gtest_filter=${_c}")
    string(APPEND _script "add_test(${_name} ${_exe} ${_f})\n"
      "set_tests_properties(${_name} PROPERTIES TIMEOUT ${CASE_TIMEOUT}"
      " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]${_props})\n")
  endforeach()
else()
  # Groups of nearly equal size, cases in the program's order (a suite's
  # cases stay together and share what the suite makes once per process).
  # A case skipped inside a group is reported by the program, not by CTest.
  set(_i 0)
  foreach(_g RANGE 1 ${_groups})
    math(EXPR _end "(${_n} * ${_g}) / ${_groups}")
    set(_filter "")
    set(_k 0)
    while(_i LESS _end)
      list(GET _cases ${_i} _c)
      if(_filter)
        string(APPEND _filter ":")
      endif()
      string(APPEND _filter "${_c}")
      math(EXPR _i "${_i} + 1")
      math(EXPR _k "${_k} + 1")
    endwhile()
    if(_groups EQUAL 1)
      set(_name "${TEST_TARGET}")
    else()
      set(_name "${TEST_TARGET}/${_g}")
    endif()
    math(EXPR _timeout "${CASE_TIMEOUT} * ${_k}")
    _kvd_quote(_exe "${TEST_EXECUTABLE}")
    _kvd_quote(_f "--gtest_filter=${_filter}")
    string(APPEND _script "add_test([==[${_name}]==] ${_exe} ${_f})\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES TIMEOUT ${_timeout}${_props})\n")
  endforeach()
endif()
file(WRITE "${CTEST_FILE}" "${_script}")
