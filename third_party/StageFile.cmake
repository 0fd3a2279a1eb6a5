# Copies INPUT to OUTPUT with a fixed mode, whatever mode the package's file came with:
# executable when EXECUTABLE is on, else readable only.
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(COPY_FILE "${INPUT}" "${OUTPUT}")
if(EXECUTABLE)
  file(CHMOD "${OUTPUT}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
else()
  file(CHMOD "${OUTPUT}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
file(TOUCH_NOCREATE "${OUTPUT}")
