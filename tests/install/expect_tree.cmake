# For the install tests' scripts (cmake -P), which include it from beside them: an installed tree
# compared with the expected one file by file.

# Fails unless the tree under ROOT holds exactly the files EXPECTED (paths relative to ROOT).
function(expect_tree root expected what)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "${what} differs\n  missing: ${missing}\n  unexpected: ${extra}")
  endif()
endfunction()
