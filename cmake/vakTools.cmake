# The vak command, installed. render draws off-screen with Mesa's OSMesa, whose OpenGL the
# program must use instead of the one the gl component links: OSMesa comes first on the link
# line, so the loader binds every OpenGL call to it. The picture is written with libpng.
find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(OSMESA IMPORTED_TARGET osmesa)
endif()
find_package(PNG)
if(NOT OSMESA_FOUND OR NOT PNG_FOUND)
    message(STATUS "vak: OSMesa (libosmesa6-dev) or libpng (libpng-dev) not found, so the vak "
                   "command is not built")
    return()
endif()
add_executable(vak-command tools/vak.cpp tools/convert.cpp tools/info.cpp tools/messages.cpp
                           tools/render.cpp)
# Installed, it finds shared libraries of its own installation wherever that was moved.
file(RELATIVE_PATH vak_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(vak-command PROPERTIES OUTPUT_NAME vak
                      INSTALL_RPATH "$<$<BOOL:${BUILD_SHARED_LIBS}>:$ORIGIN/${vak_bin_to_lib}>")
target_link_libraries(vak-command PRIVATE PkgConfig::OSMESA vak_scene vak PNG::PNG vak_warnings)
if(VAK_INSTALL)
    install(TARGETS vak-command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
