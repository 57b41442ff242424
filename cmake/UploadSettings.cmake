# Settings of the results service, fixed when the program is configured:
#   cmake -DOSTVALE_UPLOAD_KEY_FILE=path -DOSTVALE_SERVICE_HOST=... ...
# Without a key file (the default) the program never contacts the service.
#
# The key is a secret: it is read from the file at configure time and lives
# only in the generated source build/generated/upload/build_settings.cpp
# (owner-only, in a folder only its owner can enter), its object file, the
# ostvale_upload library and the programs linked with it. Only the file's
# path is cached; the key is never a cache value, never on a command line
# and never in build.ninja. The other settings are not secret and are cached
# as usual.
set(OSTVALE_UPLOAD_KEY_FILE "" CACHE FILEPATH
    "File holding the key that signs uploads (one line); empty disables uploads")
set(OSTVALE_SERVICE_HOST "results.ostvale.example" CACHE STRING "Host of the results service")
set(OSTVALE_RUN_PAGE_BASE "https://results.ostvale.example" CACHE STRING
    "Public web origin of the run pages")
set(OSTVALE_DOWNLOAD_HOST "ostvale.example" CACHE STRING
    "Host of the download site named when a build has no upload key")
set(OSTVALE_MACHINE_ID_SALT "ostvale-bench-machine-salt:" CACHE STRING
    "Prefix hashed with the hardware identifier; keep it for good")
mark_as_advanced(OSTVALE_MACHINE_ID_SALT)

# A key given as a value sits in the cache and in the shell's history: it is
# dropped from the cache (older build trees hold an empty one) and refused.
if(DEFINED OSTVALE_UPLOAD_KEY OR DEFINED CACHE{OSTVALE_UPLOAD_KEY})
  set(ostvale_key_given "${OSTVALE_UPLOAD_KEY}")
  unset(OSTVALE_UPLOAD_KEY CACHE)
  unset(OSTVALE_UPLOAD_KEY)
  if(NOT ostvale_key_given STREQUAL "")
    unset(ostvale_key_given)
    message(FATAL_ERROR "OSTVALE_UPLOAD_KEY is not read: put the key in a file readable only "
                        "by you and pass -DOSTVALE_UPLOAD_KEY_FILE=path")
  endif()
  unset(ostvale_key_given)
endif()

# `hex` (two digits a byte) as the body of a char array initializer.
function(ostvale_hex_initializer hex out)
  string(REGEX REPLACE "(..)" "'\\\\x\\1', " bytes "${hex}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

function(ostvale_bytes_initializer value out)
  string(HEX "${value}" hex)
  ostvale_hex_initializer("${hex}" bytes)
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The key file's bytes in hexadecimal, without one trailing line break, so
# the key never becomes a CMake string that a message or a trace could show.
function(ostvale_upload_key_hex out)
  set(hex "")
  if(NOT OSTVALE_UPLOAD_KEY_FILE STREQUAL "")
    if(NOT EXISTS "${OSTVALE_UPLOAD_KEY_FILE}" OR IS_DIRECTORY "${OSTVALE_UPLOAD_KEY_FILE}")
      message(FATAL_ERROR "OSTVALE_UPLOAD_KEY_FILE names no file: ${OSTVALE_UPLOAD_KEY_FILE}")
    endif()
    file(READ "${OSTVALE_UPLOAD_KEY_FILE}" hex HEX)
    string(REGEX REPLACE "(0d)?0a$" "" hex "${hex}")
    if(hex STREQUAL "" OR hex MATCHES "^(..)*(0a|0d)")
      message(FATAL_ERROR "OSTVALE_UPLOAD_KEY_FILE must hold the key on one line")
    endif()
    # A changed key file configures the build again, which rewrites the
    # generated source; build.ninja names the file, never its content.
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${OSTVALE_UPLOAD_KEY_FILE}")
  endif()
  set(${out} "${hex}" PARENT_SCOPE)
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
  ostvale_upload_key_hex(key_hex)
  ostvale_hex_initializer("${key_hex}" OSTVALE_UPLOAD_KEY_BYTES)
  ostvale_bytes_initializer("${OSTVALE_SERVICE_HOST}" OSTVALE_SERVICE_HOST_BYTES)
  ostvale_bytes_initializer("${OSTVALE_RUN_PAGE_BASE}" OSTVALE_RUN_PAGE_BASE_BYTES)
  ostvale_bytes_initializer("${OSTVALE_DOWNLOAD_HOST}" OSTVALE_DOWNLOAD_HOST_BYTES)
  ostvale_bytes_initializer("${OSTVALE_MACHINE_ID_SALT}" OSTVALE_MACHINE_ID_SALT_BYTES)
  # configure_file writes through a temporary file of the umask's mode and
  # narrows the file's own mode only after the key is in it, so the folder
  # is closed to everyone else before anything is written into it (also in
  # an older build tree, whose folder was made open).
  set(folder ${CMAKE_BINARY_DIR}/generated/upload)
  file(MAKE_DIRECTORY ${folder})
  file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(out ${folder}/build_settings.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/upload/build_settings.cpp.in ${out} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  target_sources(${target} PRIVATE ${out})
endfunction()
