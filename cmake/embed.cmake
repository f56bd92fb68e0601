# skarnvel_embed(target symbol file): puts the bytes of `file` into `target` as the read-only
# symbols `symbol` (first byte) and `symbol_end` (one past the last). The assembler's .incbin
# does the work, so large images cost no compile time. Declare them in C++ with
# SKARNVEL_EMBEDDED(symbol) from src/assets/embed.h.
function(skarnvel_embed target symbol file)
  get_filename_component(file ${file} ABSOLUTE)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  set(text "")
  if(WIN32 OR MINGW)
    string(APPEND text "    .section .rdata,\"dr\"\n")
  else()
    string(APPEND text "    .section .rodata\n")
  endif()
  string(APPEND text "    .global ${symbol}\n    .global ${symbol}_end\n    .balign 16\n${symbol}:\n    .incbin \"${file}\"\n${symbol}_end:\n    .byte 0\n")
  if(NOT (WIN32 OR MINGW))
    string(APPEND text "    .section .note.GNU-stack,\"\",@progbits\n")
  endif()
  file(CONFIGURE OUTPUT ${asm} CONTENT "${text}" @ONLY)
  target_sources(${target} PRIVATE ${asm})
  set_property(SOURCE ${asm} APPEND PROPERTY OBJECT_DEPENDS ${file})
endfunction()
