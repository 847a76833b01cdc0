# The exit statuses, written once, in doc/outcomes.md between its marks.
# Included: loopback_statuses_man(VAR) sets VAR to the man page's entries
# made from them.  Run as a script with -DCHECK=FILE, it fails unless FILE
# holds the same block.
set(LOOPBACK_OUTCOMES ${CMAKE_CURRENT_LIST_DIR}/../doc/outcomes.md)

# The block of the statuses in a file, between its marks.
function(loopback_block file var)
  file(READ ${file} text)
  string(FIND "${text}" "<!-- the statuses:" begin)
  string(FIND "${text}" "<!-- end of the statuses -->" end)
  if(begin EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "${file} has no block of the statuses between its marks")
  endif()
  math(EXPR length "${end} - ${begin}")
  string(SUBSTRING "${text}" ${begin} ${length} block)
  set(${var} "${block}" PARENT_SCOPE)
endfunction()

function(loopback_statuses_man var)
  loopback_block(${LOOPBACK_OUTCOMES} block)
  string(REPLACE ";" "<semicolon>" block "${block}")  # not a list's
  string(REGEX MATCHALL "\n\\| [0-9]+ \\| [^\n]*" rows "${block}")
  set(man "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n\\| ([0-9]+) \\| (.*) \\|$" ".TP\n.B \\1\n\\2." entry "${row}")
    string(REGEX REPLACE "`([^`]*)`" "\\\\fB\\1\\\\fR" entry "${entry}")
    string(APPEND man "${entry}\n")
  endforeach()
  string(REPLACE "<semicolon>" ";" man "${man}")
  string(STRIP "${man}" man)
  set(${var} "${man}" PARENT_SCOPE)
endfunction()

if(CHECK)
  loopback_block(${LOOPBACK_OUTCOMES} want)
  loopback_block(${CHECK} got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${CHECK}: its statuses are not doc/outcomes.md's")
  endif()
endif()
