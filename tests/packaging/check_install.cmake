# Installs the build into a folder of its own, as `cmake --install` and so
# the Debian package do, and checks what lands there: the three programs,
# their manual pages compressed from the sources, the copyright and the
# changelog, the watcher's unit and alert rules. Run with -DBUILD=<build
# dir> -DSOURCE=<source dir> -DPREFIX=<empty folder>.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

foreach(program tarvelin tarvelinctl tarvelin-sim)
    if(NOT EXISTS ${PREFIX}/bin/${program})
        message(FATAL_ERROR "not installed: bin/${program}")
    endif()
endforeach()

find_program(GZIP gzip REQUIRED)
foreach(page tarvelin tarvelinctl tarvelin-sim)
    set(installed ${PREFIX}/share/man/man1/${page}.1.gz)
    if(NOT EXISTS ${installed})
        message(FATAL_ERROR "not installed: share/man/man1/${page}.1.gz")
    endif()
    execute_process(COMMAND ${GZIP} -dc ${installed} OUTPUT_VARIABLE text RESULT_VARIABLE unpacked)
    file(READ ${SOURCE}/packaging/man/${page}.1 source)
    if(NOT unpacked EQUAL 0 OR NOT text STREQUAL source)
        message(FATAL_ERROR "${page}.1.gz is not the manual page of the sources")
    endif()
endforeach()

foreach(doc copyright changelog.Debian.gz)
    if(NOT EXISTS ${PREFIX}/share/doc/tarvelin/${doc})
        message(FATAL_ERROR "not installed: share/doc/tarvelin/${doc}")
    endif()
endforeach()
foreach(file lib/systemd/system/tarvelin-watch.service share/doc/tarvelin/examples/tarvelin-alerts.yml)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
