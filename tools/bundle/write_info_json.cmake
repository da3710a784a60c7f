# cmake -DOUTPUT=... -DSOURCE_DIR=... -DIDENTIFIER=... -DNAME=... -DEXECUTABLE=... -DPACKAGE_TYPE=...
#       -DVERSION=... -DFLAVOR=... -P write_info_json.cmake
# Writes a bundle's Contents/Info.json with the build facts of the source tree. The file is
# replaced only when its content changes, so a build without new commits signs nothing again.
foreach(var OUTPUT SOURCE_DIR IDENTIFIER NAME EXECUTABLE PACKAGE_TYPE VERSION FLAVOR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "write_info_json.cmake needs -D${var}=...")
  endif()
endforeach()

find_package(Git QUIET)
set(commit "unknown")
set(build "0")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    set(commit "${out}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9]+$")
    set(build "${out}")
  endif()
endif()

set(json "{
  \"CFBundleIdentifier\": \"${IDENTIFIER}\",
  \"CFBundleName\": \"${NAME}\",
  \"CFBundleExecutable\": \"${EXECUTABLE}\",
  \"CFBundlePackageType\": \"${PACKAGE_TYPE}\",
  \"CFBundleShortVersionString\": \"${VERSION}\",
  \"CFBundleVersion\": \"${build}\",
  \"QuorvelGitCommit\": \"${commit}\",
  \"QuorvelBuildFlavor\": \"${FLAVOR}\"
}
")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUTPUT}.tmp" "${json}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
