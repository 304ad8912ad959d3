# Native-messaging host manifests for the browsers: each names the installed host and the
# extensions that may start it. Included by the host's own build, and on its own by the test
# of the install layout. Browsers only start a host for the extensions its manifest names:
# set these to the real identifiers (no wildcards are possible).
include(GNUInstallDirs)

set(ORVNE_EXTENSION_ID_PLACEHOLDER "SET-ORVNE-EXTENSION-ID")
set(ORVNE_CHROMIUM_EXTENSION_IDS "${ORVNE_EXTENSION_ID_PLACEHOLDER}" CACHE STRING
    "Chromium-family extension identifiers (32 letters a-p each) allowed to start the host")
set(ORVNE_FIREFOX_EXTENSION_IDS "${ORVNE_EXTENSION_ID_PLACEHOLDER}" CACHE STRING
    "Firefox extension identifiers (name@domain or {uuid}) allowed to start the host")

# Each browser reads its system-wide manifests from one fixed folder, whatever the install
# prefix, so these are absolute (DESTDIR still applies for packaging).
set(ORVNE_CHROMIUM_MANIFEST_DIR "/etc/chromium/native-messaging-hosts" CACHE PATH
    "Where Chromium looks for system-wide native-messaging host manifests")
set(ORVNE_CHROME_MANIFEST_DIR "/etc/opt/chrome/native-messaging-hosts" CACHE PATH
    "Where Google Chrome looks for system-wide native-messaging host manifests")
set(ORVNE_FIREFOX_MANIFEST_DIR "/usr/lib/mozilla/native-messaging-hosts" CACHE PATH
    "Where Firefox looks for system-wide native-messaging host manifests")

set(ORVNE_CHROMIUM_ALLOWED_ORIGINS "")
foreach(id IN LISTS ORVNE_CHROMIUM_EXTENSION_IDS)
    if(id STREQUAL ORVNE_EXTENSION_ID_PLACEHOLDER)
        message(WARNING "ORVNE_CHROMIUM_EXTENSION_IDS is not set: no Chromium extension may "
                        "use the native-messaging host")
        continue()
    endif()
    string(LENGTH "${id}" length)
    if(NOT id MATCHES "^[a-p]+$" OR NOT length EQUAL 32)
        message(FATAL_ERROR "ORVNE_CHROMIUM_EXTENSION_IDS: \"${id}\" is not a Chromium "
                            "extension identifier (32 letters a-p)")
    endif()
    list(APPEND ORVNE_CHROMIUM_ALLOWED_ORIGINS "\"chrome-extension://${id}/\"")
endforeach()
list(JOIN ORVNE_CHROMIUM_ALLOWED_ORIGINS ", " ORVNE_CHROMIUM_ALLOWED_ORIGINS)

set(ORVNE_FIREFOX_ALLOWED_EXTENSIONS "")
foreach(id IN LISTS ORVNE_FIREFOX_EXTENSION_IDS)
    if(id STREQUAL ORVNE_EXTENSION_ID_PLACEHOLDER)
        continue()
    endif()
    if(NOT id MATCHES "^([A-Za-z0-9._-]*@[A-Za-z0-9._-]+|{[0-9A-Fa-f-]+})$")
        message(FATAL_ERROR "ORVNE_FIREFOX_EXTENSION_IDS: \"${id}\" is not a Firefox "
                            "extension identifier (name@domain or {uuid})")
    endif()
    list(APPEND ORVNE_FIREFOX_ALLOWED_EXTENSIONS "\"${id}\"")
endforeach()
list(JOIN ORVNE_FIREFOX_ALLOWED_EXTENSIONS ", " ORVNE_FIREFOX_ALLOWED_EXTENSIONS)

# The manifests name the installed executable, so the prefix is the one given at configure
# time (CMAKE_INSTALL_PREFIX), not a later `cmake --install --prefix`.
set(ORVNE_EXTENSION_INSTALLED_PATH "${CMAKE_INSTALL_FULL_BINDIR}/ORVNEExtension")
set(ORVNE_MANIFEST_BUILD_DIR "${CMAKE_CURRENT_BINARY_DIR}/manifests")
configure_file(${CMAKE_CURRENT_LIST_DIR}/chromium.json.in
    "${ORVNE_MANIFEST_BUILD_DIR}/chromium/com.orvne.extension.json" @ONLY)
install(FILES "${ORVNE_MANIFEST_BUILD_DIR}/chromium/com.orvne.extension.json"
    DESTINATION "${ORVNE_CHROMIUM_MANIFEST_DIR}")
install(FILES "${ORVNE_MANIFEST_BUILD_DIR}/chromium/com.orvne.extension.json"
    DESTINATION "${ORVNE_CHROME_MANIFEST_DIR}")

# Firefox takes a manifest that allows no extension for an invalid one: without an
# identifier there is no Firefox manifest at all.
file(REMOVE "${ORVNE_MANIFEST_BUILD_DIR}/firefox/com.orvne.extension.json")
if(ORVNE_FIREFOX_ALLOWED_EXTENSIONS STREQUAL "")
    message(WARNING "ORVNE_FIREFOX_EXTENSION_IDS is not set: no Firefox manifest is "
                    "installed, so Firefox cannot use the native-messaging host")
else()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/firefox.json.in
        "${ORVNE_MANIFEST_BUILD_DIR}/firefox/com.orvne.extension.json" @ONLY)
    install(FILES "${ORVNE_MANIFEST_BUILD_DIR}/firefox/com.orvne.extension.json"
        DESTINATION "${ORVNE_FIREFOX_MANIFEST_DIR}")
endif()
