# tarv_library(<folder> [LINKS <tarv libraries>...] [SYSTEM <system libraries>...])
# One static library per source folder, named tarv_<folder>, built from every
# .cpp in that folder and its subfolders (a large folder groups its files by
# concern in subfolders; it stays one library).
function(tarv_library folder)
  cmake_parse_arguments(ARG "" "" "LINKS;SYSTEM" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(tarv_${folder} STATIC ${sources})
    target_link_libraries(tarv_${folder} PUBLIC tarv_options ${ARG_LINKS} ${ARG_SYSTEM})
  else()
    # A folder that holds only headers so far.
    add_library(tarv_${folder} INTERFACE)
    target_link_libraries(tarv_${folder} INTERFACE tarv_options ${ARG_LINKS} ${ARG_SYSTEM})
  endif()
endfunction()
