# Every outside library the project links, found once here.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Concurrent DBus Network Svg)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# CLD2 ships no pkg-config file: find its header and library by hand.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY NAMES cld2 REQUIRED)
add_library(CLD2::cld2 UNKNOWN IMPORTED)
set_target_properties(CLD2::cld2 PROPERTIES
    IMPORTED_LOCATION "${CLD2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${CLD2_INCLUDE_DIR}")
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(VOAACENC REQUIRED IMPORTED_TARGET vo-aacenc)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(EDS REQUIRED IMPORTED_TARGET libecal-2.0 libebook-1.2)
# The app links the calendar only: the address book library, with the phone number parsing it
# pulls in, is opened when contacts are first read. Its headers are still used.
pkg_check_modules(EDS_CALENDAR REQUIRED libecal-2.0)
add_library(Talvoren::Eds INTERFACE IMPORTED)
foreach(_property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
    get_target_property(_value PkgConfig::EDS ${_property})
    if(_value)
        set_target_properties(Talvoren::Eds PROPERTIES ${_property} "${_value}")
    endif()
endforeach()
set_target_properties(Talvoren::Eds PROPERTIES INTERFACE_LINK_LIBRARIES "${EDS_CALENDAR_LINK_LIBRARIES}")
pkg_check_modules(SPEECHD REQUIRED IMPORTED_TARGET speech-dispatcher)
pkg_check_modules(XINPUT REQUIRED IMPORTED_TARGET xi xtst)
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(POCKETSPHINX REQUIRED IMPORTED_TARGET pocketsphinx)
pkg_get_variable(POCKETSPHINX_MODELDIR pocketsphinx modeldir)
# Debian's pocketsphinx.pc names /usr/include/sphinxbase, which the package does not ship.
get_target_property(_ps_includes PkgConfig::POCKETSPHINX INTERFACE_INCLUDE_DIRECTORIES)
set(_ps_existing)
foreach(_dir IN LISTS _ps_includes)
    if(EXISTS "${_dir}")
        list(APPEND _ps_existing "${_dir}")
    endif()
endforeach()
set_target_properties(PkgConfig::POCKETSPHINX PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_ps_existing}")
# Headers only: the recognizer opens the libraries itself, with its first decoder.
set_target_properties(PkgConfig::POCKETSPHINX PROPERTIES INTERFACE_LINK_LIBRARIES "" INTERFACE_LINK_DIRECTORIES ""
    INTERFACE_LINK_OPTIONS "")
find_package(OpenSSL REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)

# ONNX Runtime is not packaged by Debian: scripts/setup unpacks it here. Code that needs it is built
# only when it is present.
set(TALVOREN_ONNXRUNTIME_DIR "${PROJECT_SOURCE_DIR}/build/third-party/onnxruntime" CACHE PATH
    "Folder holding ONNX Runtime's include/ and lib/")
if(EXISTS "${TALVOREN_ONNXRUNTIME_DIR}/include/onnxruntime_cxx_api.h"
   AND EXISTS "${TALVOREN_ONNXRUNTIME_DIR}/lib/libonnxruntime.so")
    # Headers only: the app opens the library itself, with the first on-device model.
    add_library(OnnxRuntime::Headers INTERFACE IMPORTED)
    set_target_properties(OnnxRuntime::Headers PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${TALVOREN_ONNXRUNTIME_DIR}/include")
    set(TALVOREN_ONNXRUNTIME_LIBRARY "${TALVOREN_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1")
    set(TALVOREN_HAVE_ONNXRUNTIME ON)
    message(STATUS "ONNX Runtime: ${TALVOREN_ONNXRUNTIME_DIR}")
else()
    set(TALVOREN_HAVE_ONNXRUNTIME OFF)
    message(STATUS "ONNX Runtime: not found (run scripts/setup); on-device ONNX models are disabled")
endif()
