# Runs the icon generator into a scratch folder and compares every file with the committed
# one, byte for byte.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${OUT} RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "make_icons.py failed: ${_status}")
endif()
file(GLOB_RECURSE _made RELATIVE ${OUT} ${OUT}/*)
list(LENGTH _made _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "make_icons.py wrote nothing")
endif()
foreach(_name IN LISTS _made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${_name} ${COMMITTED}/${_name}
                  RESULT_VARIABLE _differs)
  if(NOT _differs EQUAL 0)
    message(FATAL_ERROR "icons/${_name} differs from what make_icons.py writes; rerun it")
  endif()
endforeach()
