# The shared library's dynamic symbol table defines exactly the public
# functions, each in its version node: the first pair in PIDJOURNAL_0, the
# status query in PIDJOURNAL_1 (plus the nodes themselves).
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ A PIDJOURNAL_[01]$")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  list(APPEND found "${name}")
endforeach()
list(SORT found)
if(NOT found STREQUAL
   "journal_free@@PIDJOURNAL_0;journal_get_by_pid2@@PIDJOURNAL_1;journal_get_by_pid@@PIDJOURNAL_0")
  message(FATAL_ERROR "unexpected exports: ${found}\n${symbols}")
endif()
message(STATUS "exports: ${found}")
