# Ends the seed step with an error naming every fuzz target whose seed
# folder is missing or empty: such a target could not start fuzzing.
#
#   cmake -DSEED_DIR=<dir> -DTARGETS=<a;b;...> -P check_seeds.cmake
set(without "")
foreach(t ${TARGETS})
  file(GLOB seeds LIST_DIRECTORIES false "${SEED_DIR}/${t}/*")
  if(NOT seeds)
    list(APPEND without ${t})
  endif()
endforeach()
if(without)
  string(REPLACE ";" ", " without "${without}")
  message(FATAL_ERROR "fuzz targets without seeds: ${without} (fuzz/seeds/make_seeds.cpp, make_media_seeds.sh or xm_seeds.py makes them)")
endif()
