# Language, warning and tool settings that hold for every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

# Designated initialisers leave out the fields that keep their default; that is the point of them.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
# Coefficients and matrices must come out the same on every machine.
add_compile_options(-ffp-contract=off)

if(ZYL_JOIN_SOURCES AND CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  add_compile_options(-Wno-subobject-linkage)  # it takes every included source for a header
endif()

if(ZYL_SANITIZE)
  add_compile_options(-fsanitize=${ZYL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${ZYL_SANITIZE})
endif()

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

if(WIN32)
  add_compile_options(-Wa,-mbig-obj)
  add_link_options(-static)
else()
  # Each test runs in a process of its own, and FFmpeg's libraries are slow to load.
  add_link_options(-Wl,--as-needed)
  find_program(MOLD mold)
  if(MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
endif()
