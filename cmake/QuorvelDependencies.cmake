# Every dependency is found here once; targets elsewhere link the names defined below.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
if(QUORVEL_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Debian's interpreter: a pyenv python3 on PATH lacks python3-onnx and numpy.
find_program(QUORVEL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(quorvel_asio INTERFACE)
target_include_directories(quorvel_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(quorvel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(quorvel_asio INTERFACE Threads::Threads)

set(_ort "${QUORVEL_DEPS_DIR}/onnxruntime")
if(NOT EXISTS "${_ort}/lib/libonnxruntime.so.1" OR NOT EXISTS "${_ort}/include/onnxruntime_cxx_api.h")
  message(FATAL_ERROR "ONNX Runtime is missing from ${_ort}: run tools/setup.sh first")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${_ort}/lib/libonnxruntime.so.1"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${_ort}/include")
set(QUORVEL_ORT_LIBRARY "${_ort}/lib/libonnxruntime.so.1" CACHE INTERNAL "")

set(QUORVEL_SILERO_MODEL "${QUORVEL_DEPS_DIR}/silero/silero_vad_v5.onnx" CACHE INTERNAL "")
if(NOT EXISTS "${QUORVEL_SILERO_MODEL}")
  message(FATAL_ERROR "Silero VAD is missing from ${QUORVEL_SILERO_MODEL}: run tools/setup.sh first")
endif()

# The app: Qt Widgets and D-Bus, the sound server's client library and resamplers, X11 input.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus LinguistTools)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
  xcb xcb-xinput xcb-xtest xcb-res xcb-xkb xcb-xfixes xcb-keysyms xkbcommon xkbcommon-x11)
# Keysym names without an X server: how the desktop bus's menus name a shortcut's key.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
find_program(QUORVEL_XVFB Xvfb REQUIRED)
find_program(QUORVEL_DBUS_DAEMON dbus-daemon REQUIRED)
# The desktop accessibility bus, for the focus tests (at-spi2-core keeps it out of PATH).
find_program(QUORVEL_ATSPI_BUS_LAUNCHER at-spi-bus-launcher PATHS /usr/libexec /usr/lib/at-spi2-core REQUIRED)

# quorvel_add_text_table(<target> <file.ts>...): compiles a room's text tables and embeds them
# under :/i18n, where the Localizer finds every room's table.
function(quorvel_add_text_table target)
  qt_add_translations(${target} TS_FILES ${ARGN} RESOURCE_PREFIX /i18n)
endfunction()
