# Copies every file of STAGE to the same relative place under DEST unless an
# identical file is already there, so unchanged outputs keep their timestamps.
file(GLOB_RECURSE staged RELATIVE ${STAGE} ${STAGE}/*)
foreach(rel IN LISTS staged)
  get_filename_component(dir ${DEST}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${STAGE}/${rel} ${DEST}/${rel}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot copy ${rel}")
  endif()
endforeach()
