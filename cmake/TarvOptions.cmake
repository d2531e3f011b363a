# Compiler settings shared by every tarv target, carried by one interface target
# so that a parent project's flags stay untouched.
if(PROJECT_IS_TOP_LEVEL)
  if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
  endif()
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
  # Sanitizer builds keep assertions on.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g" CACHE STRING "" FORCE)
endif()

find_program(TARV_CCACHE ccache)
if(TARV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TARV_CCACHE})
endif()

add_library(tarv_options INTERFACE)
target_compile_features(tarv_options INTERFACE cxx_std_20)
target_include_directories(tarv_options INTERFACE ${TARV_ROOT})
target_compile_options(tarv_options INTERFACE -Wall -Wextra -Werror)
if(TARV_SANITIZE)
  target_compile_options(tarv_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(tarv_options INTERFACE -fsanitize=address,undefined)
endif()
if(TARV_FUZZ)
  # Coverage instrumentation for the libraries too, so that libFuzzer sees
  # inside the code it drives and not only the target's own file.
  target_compile_options(tarv_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
