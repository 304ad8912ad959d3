# Installs the browsers' host manifests into a staging folder, once with extension
# identifiers and once without, and checks where each lands and what it says.
# Run as: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P host_manifests_install.cmake
cmake_minimum_required(VERSION 3.16)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# Configures a project holding only the manifests with the default prefix and the given
# cache entries, and installs it under <WORK_DIR>/<name>/root.
function(install_manifests name)
    set(project "${WORK_DIR}/${name}/project")
    set(build "${WORK_DIR}/${name}/build")
    file(REMOVE_RECURSE "${WORK_DIR}/${name}")
    file(WRITE "${project}/CMakeLists.txt"
        "cmake_minimum_required(VERSION 3.16)\n"
        "project(HostManifests NONE)\n"
        "include(\"${SOURCE_DIR}/ORVNEExtension/manifests/HostManifests.cmake\")\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${build}" ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        fail("configuring ${name} failed:\n${output}")
    endif()
    set(${name}_configure_output "${output}" PARENT_SCOPE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${WORK_DIR}/${name}/root"
        "${CMAKE_COMMAND}" --install "${build}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        fail("installing ${name} failed:\n${output}")
    endif()
endfunction()

# Every file under a staging root, relative to it, sorted.
function(installed_files root out)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
    list(SORT files)
    set(${out} "${files}" PARENT_SCOPE)
endfunction()

# A list for a message, one entry a line.
function(lines list out)
    string(JOIN "\n  " text ${list})
    set(${out} "  ${text}" PARENT_SCOPE)
endfunction()

function(expect_manifest file key id)
    file(READ "${file}" text)
    string(JSON name GET "${text}" name)
    string(JSON path GET "${text}" path)
    string(JSON type GET "${text}" type)
    string(JSON first GET "${text}" ${key} 0)
    string(JSON count LENGTH "${text}" ${key})
    if(NOT name STREQUAL "com.orvne.extension" OR NOT type STREQUAL "stdio"
       OR NOT path STREQUAL "/usr/local/bin/ORVNEExtension"
       OR NOT first STREQUAL id OR NOT count EQUAL 1)
        fail("${file} is not the expected manifest:\n${text}")
    endif()
endfunction()

set(chromium_id "abcdefghijklmnopabcdefghijklmnop")
set(firefox_id "focus@orvne.example")
install_manifests(with_ids
    "-DORVNE_CHROMIUM_EXTENSION_IDS=${chromium_id}"
    "-DORVNE_FIREFOX_EXTENSION_IDS=${firefox_id}")
set(root "${WORK_DIR}/with_ids/root")
installed_files("${root}" files)
set(expected
    "etc/chromium/native-messaging-hosts/com.orvne.extension.json"
    "etc/opt/chrome/native-messaging-hosts/com.orvne.extension.json"
    "usr/lib/mozilla/native-messaging-hosts/com.orvne.extension.json")
if(NOT files STREQUAL expected)
    lines("${files}" got)
    lines("${expected}" wanted)
    fail("with identifiers the manifests went to\n${got}\ninstead of\n${wanted}")
endif()
expect_manifest("${root}/etc/chromium/native-messaging-hosts/com.orvne.extension.json"
    allowed_origins "chrome-extension://${chromium_id}/")
expect_manifest("${root}/etc/opt/chrome/native-messaging-hosts/com.orvne.extension.json"
    allowed_origins "chrome-extension://${chromium_id}/")
expect_manifest("${root}/usr/lib/mozilla/native-messaging-hosts/com.orvne.extension.json"
    allowed_extensions "${firefox_id}")

# Without a Firefox identifier there is no Firefox manifest, and configuring says why.
install_manifests(without_firefox_id "-DORVNE_CHROMIUM_EXTENSION_IDS=${chromium_id}")
installed_files("${WORK_DIR}/without_firefox_id/root" files)
list(REMOVE_ITEM expected "usr/lib/mozilla/native-messaging-hosts/com.orvne.extension.json")
if(NOT files STREQUAL expected)
    lines("${files}" got)
    lines("${expected}" wanted)
    fail("without a Firefox identifier the manifests went to\n${got}\ninstead of\n${wanted}")
endif()
if(NOT without_firefox_id_configure_output MATCHES "no Firefox manifest is installed")
    fail("configuring without a Firefox identifier gave no warning:\n"
         "${without_firefox_id_configure_output}")
endif()
