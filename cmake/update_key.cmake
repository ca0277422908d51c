# The key an update must be signed with, built into the program.
#
# LUNVEXA_UPDATE_KEY names the maker's ECDSA P-256 public key (PEM). Without
# one the build installs no update at all. LUNVEXA_TEST_UPDATE_KEY makes a key
# pair of the build's own under update-test-key/ for the tests (with a
# stranger's pair beside it) and builds with its public half; no release may
# be built so.
#
# Sets LUNVEXA_UPDATE_KEY_BYTES (C initialiser of the 65-byte uncompressed
# point, empty without a key) and, with the test key, LUNVEXA_TEST_KEY_DIR.

set(LUNVEXA_UPDATE_KEY "" CACHE FILEPATH
    "The maker's ECDSA P-256 public key (PEM) that updates must be signed with; empty: no update is installed")
option(LUNVEXA_TEST_UPDATE_KEY "Build with a key pair made for the tests (never for a release)" OFF)

function(lunvexa_openssl)
  find_program(LUNVEXA_OPENSSL openssl)
  if(NOT LUNVEXA_OPENSSL)
    message(FATAL_ERROR "The update key needs the openssl command (apt-get install openssl).")
  endif()
  execute_process(COMMAND ${LUNVEXA_OPENSSL} ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "openssl ${ARGV0} failed: ${why}")
  endif()
endfunction()

set(update_key_file "${LUNVEXA_UPDATE_KEY}")
set(LUNVEXA_TEST_KEY_DIR "")
if(LUNVEXA_TEST_UPDATE_KEY)
  if(LUNVEXA_RELEASE)
    message(FATAL_ERROR "A release is never built with the test key (LUNVEXA_TEST_UPDATE_KEY).")
  endif()
  if(update_key_file)
    message(FATAL_ERROR "Give LUNVEXA_UPDATE_KEY or LUNVEXA_TEST_UPDATE_KEY, not both.")
  endif()
  set(LUNVEXA_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/update-test-key)
  file(MAKE_DIRECTORY ${LUNVEXA_TEST_KEY_DIR})
  foreach(holder maker stranger)
    if(NOT EXISTS ${LUNVEXA_TEST_KEY_DIR}/${holder}-private.pem)
      lunvexa_openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
                      -out ${LUNVEXA_TEST_KEY_DIR}/${holder}-private.pem)
    endif()
  endforeach()
  lunvexa_openssl(pkey -in ${LUNVEXA_TEST_KEY_DIR}/maker-private.pem -pubout
                  -out ${LUNVEXA_TEST_KEY_DIR}/maker-public.pem)
  set(update_key_file ${LUNVEXA_TEST_KEY_DIR}/maker-public.pem)
endif()

set(LUNVEXA_UPDATE_KEY_BYTES "")
if(update_key_file)
  if(NOT EXISTS "${update_key_file}")
    message(FATAL_ERROR "LUNVEXA_UPDATE_KEY: ${update_key_file} does not exist.")
  endif()
  file(READ "${update_key_file}" update_key_text)
  if(update_key_text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "LUNVEXA_UPDATE_KEY: ${update_key_file} holds a private key; give its public half "
                        "(openssl pkey -in PRIVATE.pem -pubout -out PUBLIC.pem).")
  endif()
  set(update_key_der ${CMAKE_BINARY_DIR}/update-key.der)
  lunvexa_openssl(pkey -pubin -in "${update_key_file}" -outform DER -out ${update_key_der})
  file(READ ${update_key_der} update_key_hex HEX)
  file(REMOVE ${update_key_der})
  # SubjectPublicKeyInfo of an uncompressed point on P-256, up to the point.
  set(update_key_p256_prefix "3059301306072a8648ce3d020106082a8648ce3d030107034200")
  string(LENGTH "${update_key_hex}" update_key_hex_length)
  string(SUBSTRING "${update_key_hex}" 0 52 update_key_prefix)
  if(NOT update_key_hex_length EQUAL 182 OR NOT update_key_prefix STREQUAL update_key_p256_prefix)
    message(FATAL_ERROR "LUNVEXA_UPDATE_KEY: ${update_key_file} is not an ECDSA P-256 public key.")
  endif()
  string(SUBSTRING "${update_key_hex}" 52 130 update_key_point)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," LUNVEXA_UPDATE_KEY_BYTES "${update_key_point}")
  message(STATUS "Updates must be signed with the key in ${update_key_file}")
else()
  message(WARNING "No LUNVEXA_UPDATE_KEY: this build refuses every update.")
endif()
