# Helpers shared by the library, test and benchmark builds.

set(ENGINE_LIBS "" CACHE INTERNAL "")

# engine_library(<target> [DIRS <folder>...] [FILES <file>...]
#                [EXCLUDE <file>...] [DECLARATIONS <header>...]
#                [USES <library>...] [USES_PRIVATE <library>...])
# One static library of every .cpp below the folders and the files named,
# except the excluded ones. USES names the engine libraries whose headers
# its own headers include, USES_PRIVATE those only its sources use: the
# libraries it links, which must sit below it (see engine_finish_libraries).
# DECLARATIONS names its headers of declarations alone, which the libraries
# below it may include too.
function(engine_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;FILES;EXCLUDE;DECLARATIONS;USES;USES_PRIVATE" ${ARGN})
  set(srcs "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE dir_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${dir_srcs})
  endforeach()
  foreach(f ${ARG_FILES})
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  foreach(f ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_USES} PRIVATE ${ARG_USES_PRIVATE})
  # Where its sources and headers are, for the include check: one line of
  # the sources file (see engine_finish_libraries).
  set(where "${target}")
  foreach(kind DIRS FILES EXCLUDE DECLARATIONS)
    if(ARG_${kind})
      string(REPLACE ";" " " paths "${ARG_${kind}}")
      string(APPEND where " ${kind} ${paths}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ENGINE_LIB_SOURCES "${where}")
  set(ENGINE_LIBS ${ENGINE_LIBS} ${target} CACHE INTERNAL "")
endfunction()

# The engine libraries each name the libraries they link; the graph they
# make must have no cycle. It is written to library_graph.txt in the build
# tree (one line per library: name, "-", linked engine libraries) and
# checked here, so that a link that closes a cycle fails the configuration
# and prints the cycle. Where each library's files are goes to
# library_sources.txt (the source root, then one line per library: name and
# its DIRS, FILES, EXCLUDE and DECLARATIONS as engine_library was given
# them), and the same check refuses a quoted include of a library's file
# from a library that does not link it. The test build checks the real
# symbol use of the built archives and the includes against the same graph
# (tests/CMakeLists.txt).
function(engine_finish_libraries)
  set(graph "")
  set(graph_archives "")
  foreach(lib ${ENGINE_LIBS})
    get_target_property(links ${lib} LINK_LIBRARIES)
    set(engine_links "")
    foreach(dep ${links})
      if(dep IN_LIST ENGINE_LIBS)
        list(APPEND engine_links ${dep})
      endif()
    endforeach()
    string(REPLACE ";" " " engine_links "${engine_links}")
    string(APPEND graph "${lib} - ${engine_links}\n")
    string(APPEND graph_archives "${lib} $<TARGET_FILE:${lib}> ${engine_links}\n")
  endforeach()
  set(graph_file ${CMAKE_BINARY_DIR}/library_graph.txt)
  file(WRITE ${graph_file} "${graph}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/library_graph_archives.txt CONTENT "${graph_archives}")
  get_property(lib_sources GLOBAL PROPERTY ENGINE_LIB_SOURCES)
  set(sources "ROOT ${CMAKE_SOURCE_DIR}\n")
  foreach(line ${lib_sources})
    string(APPEND sources "${line}\n")
  endforeach()
  set(sources_file ${CMAKE_BINARY_DIR}/library_sources.txt)
  file(WRITE ${sources_file} "${sources}")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/library_layers.py ${graph_file} ${sources_file}
                  RESULT_VARIABLE layers_result OUTPUT_VARIABLE layers_output)
  if(NOT layers_result EQUAL 0)
    message(FATAL_ERROR "${layers_output}")
  endif()

  # The whole engine, for the test, benchmark and fuzz programs.
  add_library(engine INTERFACE)
  target_link_libraries(engine INTERFACE ${ENGINE_LIBS})
  target_include_directories(engine INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
endfunction()
