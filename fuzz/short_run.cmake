# A short, bounded fuzzing run for the test suite: configures the project with clang in its
# own build directory, builds the fuzz target, replays the checked-in seeds and then tries RUNS
# new inputs from a fixed seed, so the same tree always tries the same inputs.
#   cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<dir> -DRUNS=10000 -P fuzz/short_run.cmake
if(NOT SOURCE_DIR OR NOT BUILD_DIR)
  message(FATAL_ERROR "SOURCE_DIR and BUILD_DIR are required")
endif()
if(NOT RUNS)
  set(RUNS 10000)
endif()
find_program(_clang clang)
find_program(_clangxx clang++)
if(NOT _clang OR NOT _clangxx)
  message(FATAL_ERROR "clang is not installed (scripts/deps.sh test installs it)")
endif()
find_program(_ninja ninja)
set(_generator)
if(_ninja)
  set(_generator -G Ninja)
endif()

if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} ${_generator}
            -DCMAKE_C_COMPILER=${_clang} -DCMAKE_CXX_COMPILER=${_clangxx}
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
    RESULT_VARIABLE _rc)
  if(_rc)
    message(FATAL_ERROR "configuring the fuzz build failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target fuzz_terminalscreen RESULT_VARIABLE _rc)
if(_rc)
  message(FATAL_ERROR "building the fuzz target failed")
endif()

# New inputs go to a scratch corpus; the checked-in seeds are only read.
set(_corpus ${BUILD_DIR}/corpus)
# A fresh scratch corpus each time keeps the run repeatable.
file(REMOVE_RECURSE ${_corpus})
file(MAKE_DIRECTORY ${_corpus})
execute_process(
  COMMAND ${BUILD_DIR}/fuzz_terminalscreen -seed=1 -runs=${RUNS} -max_total_time=600 -rss_limit_mb=2048 -timeout=120
          -dict=${SOURCE_DIR}/fuzz/terminal.dict -artifact_prefix=${BUILD_DIR}/ -print_final_stats=1
          ${_corpus} ${SOURCE_DIR}/fuzz/corpus
  RESULT_VARIABLE _rc)
if(_rc)
  message(FATAL_ERROR "the fuzzer found a crash, leak or hang (see the artifact in ${BUILD_DIR})")
endif()
