# Run when installing, after VAK_PC_FILES is set: finishes each pkg-config file from its
# template (FILE.in) with the prefix being installed to, in canonical form.
cmake_path(NORMAL_PATH CMAKE_INSTALL_PREFIX OUTPUT_VARIABLE VAK_PC_PREFIX)
string(REGEX REPLACE "(.)/$" "\\1" VAK_PC_PREFIX "${VAK_PC_PREFIX}")
foreach(pc IN LISTS VAK_PC_FILES)
    configure_file(${pc}.in ${pc} @ONLY)
endforeach()
