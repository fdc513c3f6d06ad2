# SPDX-License-Identifier: MIT
# One bounded fuzzer run (cmake -P, from the fuzz tests). New inputs go to a
# scratch corpus, emptied first, so that the seeds in the repository stay
# as they are and each run starts from them alone.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
get_filename_component(findings_dir ${FINDINGS} DIRECTORY)
file(MAKE_DIRECTORY ${findings_dir})
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_len=${MAX_LEN} -timeout=10
    -artifact_prefix=${FINDINGS} -print_final_stats=1 ${SCRATCH} ${SEEDS}
  RESULT_VARIABLE status
  ERROR_FILE ${LOG})
file(STRINGS ${LOG} log_lines)
if(NOT status EQUAL 0)
  list(LENGTH log_lines count)
  math(EXPR first "${count} - 40")
  if(first LESS 0)
    set(first 0)
  endif()
  list(SUBLIST log_lines ${first} 40 tail)
  list(JOIN tail "\n" tail)
  message("${tail}")
  message(FATAL_ERROR "${FUZZER} found a fault; its input is in ${findings_dir}/")
endif()
foreach(line IN LISTS log_lines)
  if(line MATCHES "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)")
    message("${line}")
  endif()
endforeach()
