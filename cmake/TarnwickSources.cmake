# Source lists are globbed so that adding a file to an area folder needs no CMake edit.
function(tarnwick_glob_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
endfunction()
