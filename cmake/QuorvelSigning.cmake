# Code signing of bundles. Keys never enter the repository or the build: the development
# certificate and key live per machine under ${XDG_DATA_HOME:-$HOME/.local/share}/quorvel/dev-signing/
# (made by tools/make-dev-signing-cert.sh); release builds name their identity explicitly.
include_guard(GLOBAL)

if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(_quorvel_dev_signing_default OFF)
else()
  set(_quorvel_dev_signing_default ON)
endif()
option(QUORVEL_DEV_SIGNING "Sign with this machine's development certificate (made on first configure)"
       ${_quorvel_dev_signing_default})
set(QUORVEL_LOCAL_SIGNER "" CACHE STRING
    "SHA-1 (40 lowercase hex digits) of the development signing certificate that the engine trusts for the local identifier; empty in release builds")
set(QUORVEL_SIGNING_CERT "" CACHE FILEPATH "PEM certificate that signs the bundles (empty: ad hoc)")
set(QUORVEL_SIGNING_KEY "" CACHE FILEPATH "PEM private key of QUORVEL_SIGNING_CERT, kept outside the repository")
set(QUORVEL_SIGNING_CHAIN "" CACHE FILEPATH "PEM intermediates shipped with QUORVEL_SIGNING_CERT (optional)")

set(_QUORVEL_DEV_CERT_TOOL "${CMAKE_CURRENT_LIST_DIR}/../tools/make-dev-signing-cert.sh" CACHE INTERNAL "")

# quorvel_dev_signing(<prefix>): this machine's development certificate, made on first use.
# Sets <prefix>_SIGNER (its SHA-1), <prefix>_CERT and <prefix>_KEY, or <prefix>_ERROR.
function(quorvel_dev_signing prefix)
  execute_process(
    COMMAND "${_QUORVEL_DEV_CERT_TOOL}" --print-dir
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0 AND output MATCHES "^([0-9a-f]+) (.+)$")
    set(${prefix}_SIGNER "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(${prefix}_CERT "${CMAKE_MATCH_2}/cert.pem" PARENT_SCOPE)
    set(${prefix}_KEY "${CMAKE_MATCH_2}/key.pem" PARENT_SCOPE)
  else()
    set(${prefix}_ERROR "${error}" PARENT_SCOPE)
  endif()
endfunction()

if(QUORVEL_DEV_SIGNING)
  quorvel_dev_signing(_quorvel_dev)
  if(DEFINED _quorvel_dev_SIGNER)
    set(QUORVEL_LOCAL_SIGNER "${_quorvel_dev_SIGNER}" CACHE STRING "" FORCE)
    set(QUORVEL_SIGNING_CERT "${_quorvel_dev_CERT}" CACHE FILEPATH "" FORCE)
    set(QUORVEL_SIGNING_KEY "${_quorvel_dev_KEY}" CACHE FILEPATH "" FORCE)
    set(QUORVEL_SIGNING_CHAIN "" CACHE FILEPATH "" FORCE)
  else()
    message(WARNING "No development signing certificate (${_quorvel_dev_ERROR}): bundles are signed ad hoc")
    set(QUORVEL_LOCAL_SIGNER "" CACHE STRING "" FORCE)
  endif()
endif()
string(LENGTH "${QUORVEL_LOCAL_SIGNER}" _quorvel_signer_length)
if(QUORVEL_LOCAL_SIGNER AND (NOT _quorvel_signer_length EQUAL 40 OR NOT QUORVEL_LOCAL_SIGNER MATCHES "^[0-9a-f]+$"))
  message(FATAL_ERROR "QUORVEL_LOCAL_SIGNER must be 40 lowercase hexadecimal digits: ${QUORVEL_LOCAL_SIGNER}")
endif()

# quorvel_sign_bundle(<target> BUNDLE <dir> [CERTIFICATE <pem> KEY <pem>] [CHAIN <pem>])
# Signs the bundle folder <dir> each time <target> (the step that assembles it) has been built,
# the bundles nested in it first. The identity defaults to QUORVEL_SIGNING_CERT/KEY/CHAIN;
# without one the bundle is signed ad hoc, which no engine admits.
function(quorvel_sign_bundle target)
  cmake_parse_arguments(S "" "BUNDLE;CERTIFICATE;KEY;CHAIN" "" ${ARGN})
  if(NOT TARGET ${target} OR NOT S_BUNDLE)
    message(FATAL_ERROR "quorvel_sign_bundle(<target> BUNDLE <dir> ...): needs an existing target and a bundle folder")
  endif()
  if(NOT DEFINED S_CERTIFICATE AND NOT DEFINED S_KEY)
    set(S_CERTIFICATE "${QUORVEL_SIGNING_CERT}")
    set(S_KEY "${QUORVEL_SIGNING_KEY}")
    if(NOT DEFINED S_CHAIN)
      set(S_CHAIN "${QUORVEL_SIGNING_CHAIN}")
    endif()
  endif()
  if(TARGET quorvel-sign)
    set(tool $<TARGET_FILE:quorvel-sign>)
  elseif(QUORVEL_SIGN_TOOL)
    set(tool "${QUORVEL_SIGN_TOOL}")
  else()
    message(FATAL_ERROR "quorvel_sign_bundle: no quorvel-sign target and no QUORVEL_SIGN_TOOL")
  endif()
  if(S_CERTIFICATE AND S_KEY)
    set(identity --certificate "${S_CERTIFICATE}" --key "${S_KEY}")
    if(S_CHAIN)
      list(APPEND identity --chain "${S_CHAIN}")
    endif()
  elseif(S_CERTIFICATE OR S_KEY)
    message(FATAL_ERROR "quorvel_sign_bundle: a certificate needs its key and a key its certificate")
  else()
    set(identity --ad-hoc)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${tool} ${identity} "${S_BUNDLE}"
    COMMENT "Signing ${S_BUNDLE}"
    VERBATIM)
  if(TARGET quorvel-sign)
    add_dependencies(${target} quorvel-sign)
  endif()
endfunction()
