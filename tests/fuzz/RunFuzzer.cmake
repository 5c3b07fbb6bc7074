# Runs one fuzz target for a fixed number of inputs of at most MAX_LEN bytes
# from a fixed seed, with its DICTIONARY if it has one. New inputs go to FOUND
# (cleared first); the seeds in SEEDS are only read.
file(REMOVE_RECURSE ${FOUND})
file(MAKE_DIRECTORY ${FOUND})
set(dictionary "")
if(DICTIONARY)
  set(dictionary -dict=${DICTIONARY})
endif()
execute_process(
  COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -max_len=${MAX_LEN} -timeout=30 -rss_limit_mb=4096
          -print_final_stats=1 -artifact_prefix=${FOUND}/ ${dictionary} ${FOUND} ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result})")
endif()
