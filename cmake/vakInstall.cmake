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
# line, so there they are part of Libs and Requires rather than of their .private forms. The
# image libraries are named as libraries, not required as packages: their headers are the gl
# component's own business, and libpng's would add its include directory to every user's flags.
if(BUILD_SHARED_LIBS)
    set(VAK_PC_LIBS_STATIC "")
    set(VAK_PC_LIBS_PRIVATE "Libs.private: -lstdc++ -lm")
    set(VAK_PC_REQUIRES_GL "")
    set(VAK_PC_REQUIRES_GL_PRIVATE "Requires.private: gl")
    set(VAK_PC_GL_LIBS_STATIC "")
    set(VAK_PC_GL_LIBS_PRIVATE "Libs.private: -lpng -ljpeg")
else()
    set(VAK_PC_LIBS_STATIC " -lstdc++ -lm")
    set(VAK_PC_LIBS_PRIVATE "")
    set(VAK_PC_REQUIRES_GL " gl")
    set(VAK_PC_REQUIRES_GL_PRIVATE "")
    set(VAK_PC_GL_LIBS_STATIC " -lpng -ljpeg")
    set(VAK_PC_GL_LIBS_PRIVATE "")
endif()
# The pkg-config files name the prefix the files are installed under, in canonical form, as
# distributions expect; an installed tree that is moved is found with pkg-config --define-prefix.
# The prefix is only known when installing (cmake --install --prefix may change it), so the
# files are finished then; DESTDIR, where a packager stages the tree, is no part of it.
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(VAK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(VAK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
set(VAK_PC_PREFIX "@VAK_PC_PREFIX@")
set(VAK_PC_FILES ${PROJECT_BINARY_DIR}/vak.pc ${PROJECT_BINARY_DIR}/vak-core.pc)
foreach(pc IN LISTS VAK_PC_FILES)
    get_filename_component(name ${pc} NAME)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${name}.in ${pc}.in @ONLY)
endforeach()
install(CODE "set(VAK_PC_FILES \"${VAK_PC_FILES}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/vakPkgConfig.cmake)
install(FILES ${VAK_PC_FILES} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET vak-viewer)
    install(TARGETS vak-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
