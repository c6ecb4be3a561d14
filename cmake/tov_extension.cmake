# The browser extension as Tov carries it: the Chromium folder (loaded unpacked) and the
# Firefox package, beside the programs, where the installer takes them from. Needs Node; a
# build without it has no extension to install, and says so.
find_program(TOV_NODE node)
if(NOT TOV_NODE)
    message(WARNING "node not found: the browser extension is not packaged with the programs")
    return()
endif()

set(TOV_EXTENSION_SOURCE ${CMAKE_SOURCE_DIR}/extension)
set(TOV_EXTENSION_CHROMIUM ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/extension)
set(TOV_EXTENSION_FIREFOX ${CMAKE_BINARY_DIR}/extension-firefox)
set(TOV_EXTENSION_XPI ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/add-to-desktop@corvane.com.xpi)
file(GLOB TOV_EXTENSION_INPUTS CONFIGURE_DEPENDS ${TOV_EXTENSION_SOURCE}/*.js
     ${TOV_EXTENSION_SOURCE}/*.mjs ${TOV_EXTENSION_SOURCE}/*.json ${TOV_EXTENSION_SOURCE}/icons/*)
list(FILTER TOV_EXTENSION_INPUTS EXCLUDE REGEX "package\\.json$")
# The .xpi holds the Firefox folder's files at its root, as Firefox wants them.
add_custom_command(
    OUTPUT ${TOV_EXTENSION_CHROMIUM}/manifest.json ${TOV_EXTENSION_XPI}
    COMMAND ${TOV_NODE} ${TOV_EXTENSION_SOURCE}/build-packages.mjs ${TOV_EXTENSION_CHROMIUM}
            ${TOV_EXTENSION_FIREFOX}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${TOV_EXTENSION_XPI}
    COMMAND ${CMAKE_COMMAND} -E chdir ${TOV_EXTENSION_FIREFOX} ${CMAKE_COMMAND} -E tar cf
            ${TOV_EXTENSION_XPI} --format=zip manifest.json background.js add_to_desktop.js
            content.js icons
    DEPENDS ${TOV_EXTENSION_INPUTS}
    COMMENT "Packaging the browser extension"
    VERBATIM)
add_custom_target(tov_extension ALL DEPENDS ${TOV_EXTENSION_CHROMIUM}/manifest.json
                                            ${TOV_EXTENSION_XPI})
