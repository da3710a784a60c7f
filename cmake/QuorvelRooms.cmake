# A room is one library of src/, named after its folder (src/app/tray is app_tray, its target
# quorvel_app_tray). It links only the rooms it declares, each declared before it, so the order
# of the add_subdirectory calls is the bottom-up order of the rooms. The build writes every
# room's folder, declared rooms, libraries and include path to <build>/rooms.json, which the
# structure test reads to check what each room declares and each #include against it.
#
# quorvel_room(<room> [DEPENDS <rooms...> [PRIVATE <rooms...>]]
#              [EXTERNAL <targets...> [PRIVATE <targets...>]] [LOG_CATEGORIES <names...>]
#              [SOURCES <extra files...>] [EXCLUDE <file names...>])
# Builds the folder's *.cc files (less EXCLUDE, plus SOURCES). What follows PRIVATE stays out of
# the room's interface, as in target_link_libraries; EXTERNAL names targets that are no room
# (Qt, libpulse, the pinned downloads). Each log category becomes a constant in the generated
# "<folder below src>/log_categories.h", which only the room's own sources see: "engine-client"
# is kLogEngineClient.
set(QUORVEL_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)

# Sets `out` to the items as the inside of a JSON list of strings: "a", "b".
function(quorvel_json_strings out)
  list(JOIN ARGN "\", \"" joined)
  if(joined)
    set(joined "\"${joined}\"")
  endif()
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

function(quorvel_room room)
  cmake_parse_arguments(R "" "" "DEPENDS;EXTERNAL;LOG_CATEGORIES;SOURCES;EXCLUDE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^src/" "" below_src ${folder})
  string(REPLACE "/" "_" expected ${below_src})
  if(NOT room STREQUAL expected)
    message(FATAL_ERROR "the room of ${folder} is named ${expected}, not ${room}")
  endif()
  set(declared_rooms ${R_DEPENDS})
  list(REMOVE_ITEM declared_rooms PRIVATE)
  get_property(known GLOBAL PROPERTY QUORVEL_ROOMS)
  foreach(dependency ${declared_rooms})
    if(NOT dependency IN_LIST known)
      message(FATAL_ERROR "room ${room} declares ${dependency}, which is no room declared before it")
    endif()
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(name ${R_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  set(target quorvel_${room})
  add_library(${target} ${sources} ${R_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  list(TRANSFORM R_DEPENDS PREPEND quorvel_ OUTPUT_VARIABLE linked)
  list(TRANSFORM linked REPLACE "^quorvel_PRIVATE$" PRIVATE)
  target_link_libraries(${target} PUBLIC ${linked})
  target_link_libraries(${target} PUBLIC ${R_EXTERNAL})

  if(R_LOG_CATEGORIES)
    set(named "")
    foreach(category ${R_LOG_CATEGORIES})
      string(REPLACE "-" ";" words ${category})
      set(camel "")
      foreach(word ${words})
        string(SUBSTRING ${word} 0 1 first)
        string(SUBSTRING ${word} 1 -1 rest)
        string(TOUPPER ${first} first)
        string(APPEND camel ${first}${rest})
      endforeach()
      string(APPEND named "inline constexpr char kLog${camel}[] = \"${category}\";\n")
    endforeach()
    file(CONFIGURE OUTPUT ${QUORVEL_GENERATED_INCLUDE}/${below_src}/log_categories.h CONTENT
"// Generated from the log categories the room ${room} declares (cmake/QuorvelRooms.cmake).
#pragma once

namespace quorvel {

${named}
}  // namespace quorvel
")
    target_include_directories(${target} PRIVATE ${QUORVEL_GENERATED_INCLUDE})
  endif()

  set_property(GLOBAL APPEND PROPERTY QUORVEL_ROOMS ${room})
  quorvel_json_strings(declared ${declared_rooms})
  quorvel_json_strings(categories ${R_LOG_CATEGORIES})
  set(external_targets ${R_EXTERNAL})
  list(REMOVE_ITEM external_targets PRIVATE)
  quorvel_json_strings(external ${external_targets})
  set_property(GLOBAL APPEND_STRING PROPERTY QUORVEL_ROOM_ENTRIES
"    {\"room\": \"${room}\", \"folder\": \"${folder}\", \"declares\": [${declared}],
     \"external\": [${external}], \"log_categories\": [${categories}],
     \"include_directories\": [\"$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>,\", \">\"]},
")
endfunction()

# quorvel_room_program(<target> ROOM <room> SOURCES <files...>): a program whose entry lies in
# the room's folder; it links the room and sees its log categories.
function(quorvel_room_program target)
  cmake_parse_arguments(P "" "ROOM" "SOURCES" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE quorvel_${P_ROOM})
  target_include_directories(${target} PRIVATE ${QUORVEL_GENERATED_INCLUDE})
endfunction()

# Writes <build>/rooms.json once every room is declared (include paths are known only then).
function(quorvel_write_room_map)
  get_property(entries GLOBAL PROPERTY QUORVEL_ROOM_ENTRIES)
  string(REGEX REPLACE ",\n$" "\n" entries "${entries}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/rooms.json CONTENT
"{
  \"source_dir\": \"${PROJECT_SOURCE_DIR}\",
  \"rooms\": [
${entries}  ]
}
")
endfunction()
