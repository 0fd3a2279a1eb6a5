# cmake -DOUTPUT=<file> -DINPUTS=<a|b|...> -P ConcatenateQueries.cmake
string(REPLACE "|" ";" inputs "${INPUTS}")
set(content "")
foreach(input IN LISTS inputs)
  file(READ "${input}" part)
  string(APPEND content "${part}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${content}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
