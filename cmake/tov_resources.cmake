# The resources every program carries: the shared manifest. Each program gets a .rc
# configured from src/resources/program.rc.in.
set(TOV_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/resources)
cmake_path(ABSOLUTE_PATH TOV_RESOURCES_DIR NORMALIZE)

function(tov_program_resources target)
    set(TOV_RC_MANIFEST ${TOV_RESOURCES_DIR}/tov.manifest)
    set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
    configure_file(${TOV_RESOURCES_DIR}/program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # windres sees only the .rc: rebuild it when the files it pulls in change.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TOV_RC_MANIFEST})
endfunction()
