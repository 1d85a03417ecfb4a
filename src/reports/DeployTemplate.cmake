# Copies a default template into Report/ unless a file of that name is already there.
if(NOT EXISTS "${DST}")
    get_filename_component(_dir "${DST}" DIRECTORY)
    file(MAKE_DIRECTORY "${_dir}")
    file(COPY_FILE "${SRC}" "${DST}")
endif()
