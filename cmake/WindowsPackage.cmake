# make windows-package: zavlo384-cli.exe (stripped), the README's section for Windows as
# README.txt and the whole README, the examples and the licence in one zip. Run as a script (cmake -P) with
# SOURCE (the repository), EXE, STRIP, NAME (the zip's folder) and OUT (where it goes).
set(stage ${OUT}/${NAME})
file(REMOVE_RECURSE ${stage} ${OUT}/${NAME}.zip)
file(MAKE_DIRECTORY ${stage}/examples)

file(COPY ${EXE} DESTINATION ${stage})
get_filename_component(exe_name ${EXE} NAME)
execute_process(COMMAND ${STRIP} ${stage}/${exe_name} COMMAND_ERROR_IS_FATAL ANY)

# The section from its heading to the next one of the same level; line ends as Windows
# editors expect them.
file(READ ${SOURCE}/README.md readme)
string(FIND "${readme}" "\n## Windows" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "README.md has no section \"## Windows\"")
endif()
math(EXPR begin "${begin} + 1")
string(SUBSTRING "${readme}" ${begin} -1 section)
string(FIND "${section}" "\n## " end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${section}" 0 ${end} section)
endif()
string(REPLACE "\n" "\r\n" section "${section}\n")
file(WRITE ${stage}/README.txt "${section}")
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${stage}/README.md "${readme}")

file(READ ${SOURCE}/packaging/copyright licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${stage}/LICENCE.txt "${licence}")
file(COPY ${SOURCE}/examples/demo.cmd ${SOURCE}/examples/demo.s24 ${SOURCE}/examples/rexa01.prn
     DESTINATION ${stage}/examples)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${NAME}.zip --format=zip ${NAME} WORKING_DIRECTORY ${OUT}
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
message(STATUS "Windows package: ${OUT}/${NAME}.zip")
