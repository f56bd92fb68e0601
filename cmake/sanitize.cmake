# Sanitizer builds (the asan and tsan presets) instrument everything, our code and third-party alike.
if(SKARNVEL_SANITIZE)
  add_compile_options(-fsanitize=${SKARNVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SKARNVEL_SANITIZE})
endif()
