# Turns the string table into a header naming every text: one enumerator per
# line, its value the text's number.
# Called as: cmake -DIN=strings.txt -DOUT=text_ids.h -P text_ids.cmake
cmake_policy(VERSION 3.25)
file(READ "${IN}" content)
# Only the keys are read: the texts' own list and bracket characters must not
# split or join lines.
string(REPLACE ";" "," content "${content}")
string(REPLACE "[" "(" content "${content}")
string(REPLACE "]" ")" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
set(numbers "")
set(names "")
set(body "")
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+) (TXT_[A-Z0-9_]+)\t")
    message(FATAL_ERROR "${IN}:${line_number}: not \"number TXT_NAME<tab>text\"")
  endif()
  set(number "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(number IN_LIST numbers)
    message(FATAL_ERROR "${IN}:${line_number}: the number ${number} is taken")
  endif()
  if(name IN_LIST names)
    message(FATAL_ERROR "${IN}:${line_number}: the name ${name} is taken")
  endif()
  list(APPEND numbers "${number}")
  list(APPEND names "${name}")
  string(APPEND body "    ${name} = ${number},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from src/text/strings.txt by cmake/text_ids.cmake.\n#pragma once\n\nnamespace vt {\n\n// The names of the user-interface texts, for load_text.\nenum TextId : int {\n${body}};\n\n}  // namespace vt\n")
# Unchanged names leave the header alone: a changed wording rebuilds nothing
# that includes it.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
