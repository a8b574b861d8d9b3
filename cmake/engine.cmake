# Helpers shared by the library, test and benchmark builds.

set(ENGINE_LIBS "" CACHE INTERNAL "")
set(ENGINE_SYSTEM_LIBS "" CACHE INTERNAL "")

# engine_library(<target> <folder>): one static library of every .cpp below
# the folder, except folders that are libraries of their own.
function(engine_library target dir)
  set(full ${CMAKE_SOURCE_DIR}/${dir})
  if(NOT EXISTS ${full})
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${full}/*.cpp ${full}/*.c)
  # Folders with a library of their own are not part of their parent.
  if(dir STREQUAL "drivers")
    return()
  endif()
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  set(ENGINE_LIBS ${ENGINE_LIBS} ${target} CACHE INTERNAL "")
endfunction()

# Adds system libraries that the engine group needs at link time.
function(engine_system_libs)
  set(ENGINE_SYSTEM_LIBS ${ENGINE_SYSTEM_LIBS} ${ARGN} CACHE INTERNAL "")
endfunction()

function(engine_finish_libraries)
  add_library(engine INTERFACE)
  string(REPLACE ";" "," group "${ENGINE_LIBS}")
  target_link_libraries(engine INTERFACE "$<LINK_GROUP:RESCAN,${group}>" ${ENGINE_SYSTEM_LIBS})
  target_include_directories(engine INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
endfunction()
