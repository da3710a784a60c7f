# Directory bundles in the build tree: Quorvel.app with the engine nested in
# Contents/XPCServices/QuorvelEngine.xpc.
include_guard(GLOBAL)

set(QUORVEL_APP_IDENTIFIER "local.brenik.quorvel" CACHE STRING "The app's bundle identifier; the engine's is this followed by \".engine\"")
if(NOT QUORVEL_APP_IDENTIFIER MATCHES "^[A-Za-z0-9][A-Za-z0-9.-]*$")
  message(FATAL_ERROR "QUORVEL_APP_IDENTIFIER must be a reverse-DNS name: ${QUORVEL_APP_IDENTIFIER}")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(_flavor "release")
else()
  set(_flavor "dev")
endif()
set(QUORVEL_BUILD_FLAVOR "${_flavor}" CACHE STRING "The build flavour written into the bundles' Info.json")

# The engine admits only the main executable of a signed app bundle: the app itself.
set(QUORVEL_APP_EXECUTABLE "Quorvel" CACHE INTERNAL "CFBundleExecutable of Quorvel.app")

set(QUORVEL_APP_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Quorvel.app" CACHE INTERNAL "")
set(QUORVEL_ENGINE_BUNDLE_DIR "${QUORVEL_APP_BUNDLE_DIR}/Contents/XPCServices/QuorvelEngine.xpc" CACHE INTERNAL "")

# quorvel_bundle_info(<target> BUNDLE <dir> IDENTIFIER <id> NAME <name> EXECUTABLE <file name>
#                     PACKAGE_TYPE <APPL|XPC!>)
# A target that writes <dir>/Contents/Info.json on every build (unchanged content keeps the file).
function(quorvel_bundle_info target)
  cmake_parse_arguments(B "" "BUNDLE;IDENTIFIER;NAME;EXECUTABLE;PACKAGE_TYPE" "" ${ARGN})
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND}
      -DOUTPUT=${B_BUNDLE}/Contents/Info.json -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DIDENTIFIER=${B_IDENTIFIER} -DNAME=${B_NAME} -DEXECUTABLE=${B_EXECUTABLE}
      -DPACKAGE_TYPE=${B_PACKAGE_TYPE} -DVERSION=${PROJECT_VERSION} -DFLAVOR=${QUORVEL_BUILD_FLAVOR}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_info_json.cmake
    BYPRODUCTS ${B_BUNDLE}/Contents/Info.json
    COMMENT "Writing ${B_NAME}'s Info.json"
    VERBATIM)
endfunction()
