# A room is an object library. Object files do not travel through other targets' links, so
# every room registers itself here and skarnvel_link_rooms(target room...) adds the objects
# and usage requirements of the named rooms (or of all of them, with ALL) to a target.
function(skarnvel_room name)
  set_property(GLOBAL APPEND PROPERTY SKARNVEL_ROOMS ${name})
endfunction()

function(skarnvel_link_rooms target)
  set(rooms ${ARGN})
  if(rooms STREQUAL "ALL")
    get_property(rooms GLOBAL PROPERTY SKARNVEL_ROOMS)
  endif()
  foreach(room ${rooms})
    target_link_libraries(${target} PRIVATE ${room})
  endforeach()
endfunction()
