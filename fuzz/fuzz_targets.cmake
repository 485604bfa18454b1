# The fuzz targets and what each one builds from, read by the libFuzzer build
# (fuzz/CMakeLists.txt) and by the corpus replay of the ordinary build
# (tests/fuzz/CMakeLists.txt). A target's saved inputs are fuzz/corpus/<target>.
set(VELKANI_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
set(VELKANI_FUZZ_CORPUS ${VELKANI_FUZZ_DIR}/corpus)
set(VELKANI_FUZZ_TARGETS
  wire_pack_fuzz envelope_fuzz sealed_fuzz ratchet_fuzz
  http_response_fuzz websocket_fuzz relay_frame_fuzz channel_codec_fuzz db_page_fuzz relay_request_fuzz)
# Targets over the crypto layer, which loads the post-quantum library at run
# time (named by VELKANI_PQ_LIBRARY).
set(VELKANI_FUZZ_PQ_TARGETS wire_pack_fuzz envelope_fuzz sealed_fuzz ratchet_fuzz)

set(crypto_libs velkani_crypto velkani_crypto_pq)
set(scripted_socket ${VELKANI_FUZZ_DIR}/scripted_socket.h ${VELKANI_FUZZ_DIR}/scripted_socket.cpp
  ${VELKANI_FUZZ_DIR}/fuzz_events.h)
set(velkani_fuzz_wire_pack_fuzz_libs ${crypto_libs})
set(velkani_fuzz_envelope_fuzz_libs ${crypto_libs})
set(velkani_fuzz_sealed_fuzz_libs ${crypto_libs})
set(velkani_fuzz_ratchet_fuzz_libs ${crypto_libs})
set(velkani_fuzz_http_response_fuzz_libs velkani_net_transport)
set(velkani_fuzz_http_response_fuzz_sources ${scripted_socket})
set(velkani_fuzz_websocket_fuzz_libs velkani_net_transport)
set(velkani_fuzz_websocket_fuzz_sources ${scripted_socket})
set(velkani_fuzz_relay_frame_fuzz_libs velkani_net_relay)
set(velkani_fuzz_relay_frame_fuzz_sources ${VELKANI_FUZZ_DIR}/fuzz_events.h)
set(velkani_fuzz_channel_codec_fuzz_libs velkani_channels)
# The page codec is internal to the database library, which exports only its
# C interface: the target builds the codec's own sources.
set(velkani_fuzz_db_page_fuzz_libs velkani_options OpenSSL::Crypto)
set(velkani_fuzz_db_page_fuzz_sources
  ${CMAKE_SOURCE_DIR}/libs/dbcipher/page_codec.cpp ${CMAKE_SOURCE_DIR}/libs/dbcipher/key_material.cpp)
# The local relay's request reading, REST routes and frame handling.
find_package(SQLite3 REQUIRED)
set(velkani_fuzz_relay_request_fuzz_libs velkani_relay_server SQLite::SQLite3)
set(velkani_fuzz_relay_request_fuzz_sources ${VELKANI_FUZZ_DIR}/fuzz_events.h)
# The libraries the targets exercise, for instrumenting them in the fuzz build.
set(VELKANI_FUZZ_INSTRUMENTED
  velkani_crypto_primitives velkani_crypto_identity velkani_crypto_pq velkani_crypto_session velkani_util
  velkani_net_transport velkani_net_relay velkani_channels velkani_relay_server)

# velkani_fuzz_sources(<executable> <target>): adds the target's sources and
# libraries to the executable.
function(velkani_fuzz_sources exe name)
  target_sources(${exe} PRIVATE ${VELKANI_FUZZ_DIR}/${name}.cpp ${VELKANI_FUZZ_DIR}/fuzz_util.h
    ${velkani_fuzz_${name}_sources})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${velkani_fuzz_${name}_libs})
  if(name IN_LIST VELKANI_FUZZ_PQ_TARGETS)
    add_dependencies(${exe} velkani_pq)
  endif()
endfunction()
