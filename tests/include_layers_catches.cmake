# Runs the layer check on a small tree made here, with one include that
# breaks the layers, and fails unless the check fails and names it. Run as
#   cmake -DCHECK=<include_layers.cmake> -DTREE=<folder to make>
#         -DFOLDER=<folder of the offending file> -DLINE=<its include line>
#         -P include_layers_catches.cmake

cmake_minimum_required(VERSION 3.24)

file(REMOVE_RECURSE "${TREE}")
foreach(folder port trace link status print trace_reading frontend cli app sim)
    file(WRITE "${TREE}/${folder}/fine.cpp" "#include <QString>\n")
endforeach()
file(WRITE "${TREE}/${FOLDER}/offending.cpp" "${LINE}\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${TREE} -P "${CHECK}"
                RESULT_VARIABLE result ERROR_VARIABLE said OUTPUT_VARIABLE printed)
if(result EQUAL 0)
    message(FATAL_ERROR "The layer check passed ${FOLDER}/offending.cpp: ${LINE}")
endif()
string(FIND "${said}" "${FOLDER}/offending.cpp: ${LINE}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "The layer check failed without naming ${FOLDER}/offending.cpp: ${LINE}\n${said}")
endif()
