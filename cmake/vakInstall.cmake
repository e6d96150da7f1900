# Installation: the libraries and header, a CMake package vak with the components core and gl,
# and the pkg-config files vak-core (no OpenGL) and vak (everything). Both kinds of library
# install the same way; the link dependencies a static one passes on are spelled out below.
include(CMakePackageConfigHelpers)
set(VAK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vak)

install(TARGETS vak_core EXPORT vakCoreTargets)
install(TARGETS vak_gl vak EXPORT vakGLTargets)
install(FILES ${PROJECT_SOURCE_DIR}/modellib/vak.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vakCoreTargets NAMESPACE vak:: DESTINATION ${VAK_CMAKE_DIR})
install(EXPORT vakGLTargets NAMESPACE vak:: DESTINATION ${VAK_CMAKE_DIR})

# A static vak::gl names OpenGL::GL, PNG::PNG and JPEG::JPEG as link dependencies, so the package
# must find those first.
if(BUILD_SHARED_LIBS)
    set(VAK_GL_NEEDS_DEPENDENCIES FALSE)
else()
    set(VAK_GL_NEEDS_DEPENDENCIES TRUE)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vakConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vakConfig.cmake
                              INSTALL_DESTINATION ${VAK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vakConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vakConfig.cmake ${PROJECT_BINARY_DIR}/vakConfigVersion.cmake
        DESTINATION ${VAK_CMAKE_DIR})

# A shared library brings its own dependencies; a static one leaves them to the program's link
# line, so there they are part of Libs and Requires rather than of their .private forms.
if(BUILD_SHARED_LIBS)
    set(VAK_PC_LIBS_STATIC "")
    set(VAK_PC_LIBS_PRIVATE "Libs.private: -lstdc++ -lm")
    set(VAK_PC_REQUIRES_GL "")
    set(VAK_PC_REQUIRES_GL_PRIVATE "Requires.private: gl libpng libjpeg")
else()
    set(VAK_PC_LIBS_STATIC " -lstdc++ -lm")
    set(VAK_PC_LIBS_PRIVATE "")
    set(VAK_PC_REQUIRES_GL " gl libpng libjpeg")
    set(VAK_PC_REQUIRES_GL_PRIVATE "")
endif()
# The pkg-config files find their prefix from where they lie, so an installed tree can be moved.
file(RELATIVE_PATH VAK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc IN ITEMS vak vak-core)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

if(TARGET vak-viewer)
    install(TARGETS vak-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
