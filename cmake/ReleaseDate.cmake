# The release's date, for the man pages, from the release's own record, so
# that the version is written down once (project()) and two builds of one
# tree give the same bytes:
# - SOURCE_DATE_EPOCH where it is set (reproducible builds; dpkg sets it
#   from debian/changelog), read by string(TIMESTAMP);
# - else the date of debian/changelog's entry for this version;
# - else the date of the commit that is checked out.
# Sets VARIABLE to YYYY-MM-DD.
function(pidjournal_release_date variable)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP date "%Y-%m-%d" UTC)
    set(${variable} ${date} PARENT_SCOPE)
    return()
  endif()
  set(changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
  if(EXISTS ${changelog})
    file(STRINGS ${changelog} lines REGEX "^(${PROJECT_NAME} \\(| -- )")
    string(REPLACE "." "\\." version "${PROJECT_VERSION}")
    set(ours FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^${PROJECT_NAME} \\(")
        # The upstream version: before any Debian revision.
        set(ours FALSE)
        if(line MATCHES "^${PROJECT_NAME} \\(([0-9]+:)?${version}(-[^)]*)?\\)")
          set(ours TRUE)
        endif()
      elseif(ours AND line MATCHES "  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        set(day ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_3})
        set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
        list(FIND months ${CMAKE_MATCH_2} month)
        math(EXPR month "${month} + 1")
        if(month LESS 10)
          set(month 0${month})
        endif()
        if(day LESS 10)
          string(REGEX REPLACE "^0?" "0" day ${day})
        endif()
        set(${variable} ${year}-${month}-${day} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cd --date=format:%Y-%m-%d
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE date
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0 AND date MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
      set(${variable} ${date} PARENT_SCOPE)
      return()
    endif()
  endif()
  message(FATAL_ERROR "No date for version ${PROJECT_VERSION}: debian/changelog has no entry for it "
    "and this is no git checkout; set SOURCE_DATE_EPOCH")
endfunction()
