# Fails when a folder includes from one it may not: a lower layer from a
# higher one, or a front from the other front. Run as
#   cmake -DSOURCE_DIR=<project> -P include_layers.cmake
#
# Bottom to top: how bytes reach a device (port) and the trace as recorded
# (trace); the protocol (link); what is read, printed and traced through
# it (status, print, trace_reading); what the fronts share (frontend); the
# fronts (cli, app). The simulator stands alone: it is the device.

cmake_minimum_required(VERSION 3.24)

set(allowed_port port)
set(allowed_trace trace)
set(allowed_link link port trace)
set(allowed_status status link port trace)
set(allowed_print print link port trace)
set(allowed_trace_reading trace_reading link port trace)
set(allowed_frontend frontend print status link port trace)
set(allowed_cli cli frontend print status trace_reading link port trace)
set(allowed_app app frontend print status trace_reading link port trace)
set(allowed_sim sim)

set(faults "")
foreach(folder port trace link status print trace_reading frontend cli app sim)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    if(NOT sources)
        string(APPEND faults "\n  ${folder}/: no sources found")
    endif()
    foreach(source ${sources})
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" target "${line}")
            if(NOT target IN_LIST allowed_${folder})
                file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
                string(REPLACE ";" ", " may "${allowed_${folder}}")
                string(APPEND faults "\n  ${shown}: ${line} (${folder}/ may include ${may})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layers:${faults}")
endif()
