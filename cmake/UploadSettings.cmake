# Settings of the results service, fixed when the program is configured:
#   cmake -DOSTVALE_UPLOAD_KEY=... -DOSTVALE_SERVICE_HOST=... ...
# An empty upload key (the default) builds a program that never contacts the
# service. The values go into a generated source file in the build tree, as
# byte arrays, so the key appears on no compiler command line and in no build
# log; nothing here prints them.
set(OSTVALE_UPLOAD_KEY "" CACHE STRING "Key that signs uploads; empty disables uploads")
set(OSTVALE_SERVICE_HOST "results.ostvale.example" CACHE STRING "Host of the results service")
set(OSTVALE_RUN_PAGE_BASE "https://results.ostvale.example" CACHE STRING
    "Public web origin of the run pages")
set(OSTVALE_DOWNLOAD_HOST "ostvale.example" CACHE STRING
    "Host of the download site named when a build has no upload key")
set(OSTVALE_MACHINE_ID_SALT "ostvale-bench-machine-salt:" CACHE STRING
    "Prefix hashed with the hardware identifier; keep it for good")
mark_as_advanced(OSTVALE_UPLOAD_KEY OSTVALE_MACHINE_ID_SALT)

function(ostvale_bytes_initializer value out)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "(..)" "'\\\\x\\1', " bytes "${hex}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

function(ostvale_upload_settings target)
  string(LENGTH "${OSTVALE_MACHINE_ID_SALT}" salt_length)
  if(NOT salt_length EQUAL 27 OR NOT OSTVALE_MACHINE_ID_SALT MATCHES "^[a-z]+(-[a-z]+)*:$")
    message(FATAL_ERROR "OSTVALE_MACHINE_ID_SALT must be 27 characters: lowercase words "
                        "joined by hyphens, ending in a colon")
  endif()
  if(NOT OSTVALE_SERVICE_HOST MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "OSTVALE_SERVICE_HOST must be a host name, optionally with a port")
  endif()
  ostvale_bytes_initializer("${OSTVALE_UPLOAD_KEY}" OSTVALE_UPLOAD_KEY_BYTES)
  ostvale_bytes_initializer("${OSTVALE_SERVICE_HOST}" OSTVALE_SERVICE_HOST_BYTES)
  ostvale_bytes_initializer("${OSTVALE_RUN_PAGE_BASE}" OSTVALE_RUN_PAGE_BASE_BYTES)
  ostvale_bytes_initializer("${OSTVALE_DOWNLOAD_HOST}" OSTVALE_DOWNLOAD_HOST_BYTES)
  ostvale_bytes_initializer("${OSTVALE_MACHINE_ID_SALT}" OSTVALE_MACHINE_ID_SALT_BYTES)
  set(out ${CMAKE_BINARY_DIR}/generated/upload/build_settings.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/upload/build_settings.cpp.in ${out} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  target_sources(${target} PRIVATE ${out})
endfunction()
