# The East Asian Ambiguous characters as sorted ranges, from Unicode's
# EastAsianWidth.txt (Debian's unicode-data), for a utf8proc too old to
# know them (utf8proc_charwidth_ambiguous came with 2.10).
# Writes OUTPUT: one "{first, last}," line per range.
function(pidjournal_ambiguous_table source output)
  file(STRINGS "${source}" lines REGEX "^[0-9A-F]+(\\.\\.[0-9A-F]+)? *; *A *(#|$)")
  if(NOT lines)
    message(FATAL_ERROR "${source} lists no East Asian Ambiguous character")
  endif()
  set(table "// Made from ${source}; do not edit.\n")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-F]+)(\\.\\.([0-9A-F]+))?" range "${line}")
    set(first "${CMAKE_MATCH_1}")
    set(last "${CMAKE_MATCH_3}")
    if(last STREQUAL "")
      set(last "${first}")
    endif()
    string(APPEND table "{0x${first}, 0x${last}},\n")
  endforeach()
  # Written only when it changed, so that a new configure rebuilds nothing.
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL table)
    file(WRITE "${output}" "${table}")
  endif()
endfunction()
