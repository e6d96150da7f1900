# The version lives in project() and nowhere else. vak.h carries it as VAK_VERSION_MAJOR, _MINOR
# and _PATCH for the preprocessor: configuring writes those three lines from project(), so a new
# version needs only project() changed, and vak.h stays one plain file that works straight from
# the source tree. A tree whose header already agrees is never written.
set(vak_header ${CMAKE_CURRENT_LIST_DIR}/../modellib/vak.h)
file(READ ${vak_header} vak_header_text)
set(vak_header_new "${vak_header_text}")
foreach(part IN ITEMS MAJOR MINOR PATCH)
    if(PROJECT_VERSION_${part} GREATER 99)
        message(FATAL_ERROR "vak: version part ${part} must stay below 100 for VAK_VERSION")
    endif()
    string(REGEX REPLACE "#define VAK_VERSION_${part} [0-9]+"
           "#define VAK_VERSION_${part} ${PROJECT_VERSION_${part}}" vak_header_new
           "${vak_header_new}")
endforeach()
if(NOT vak_header_new STREQUAL vak_header_text)
    message(STATUS "vak: writing version ${PROJECT_VERSION} into modellib/vak.h")
    file(WRITE ${vak_header} "${vak_header_new}")
endif()
