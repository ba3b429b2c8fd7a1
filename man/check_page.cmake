# Renders the man page as man(1) would and fails on a formatter warning or a missing section.
# Used by the man_page_renders test: cmake -DMAN=<man> -DPAGE=<torva.1> -P check_page.cmake
set(ENV{MANWIDTH} 80)
set(ENV{LC_ALL} C.UTF-8)
execute_process(COMMAND ${MAN} --warnings -l ${PAGE}
                OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "man -l ${PAGE} failed (${status}): ${warnings}")
endif()
if(NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} warned:\n${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES)
  string(FIND "${rendered}" "\n${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the rendered page has no ${section} section")
  endif()
endforeach()
