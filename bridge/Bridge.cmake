# vantrel-bridge: the local orchestrator that hands the studio's prompts to an
# OpenAI-compatible model server. Everything but main() is a library for the unit tests.
file(GLOB BRIDGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER BRIDGE_SOURCES EXCLUDE REGEX "/(main|upstream_tls_[a-z]+)\\.cpp$")
if(WIN32)
  # https through the system's own client: its TLS, certificate store and proxy settings.
  list(APPEND BRIDGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/upstream_tls_winhttp.cpp)
else()
  find_package(OpenSSL REQUIRED)
  list(APPEND BRIDGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/upstream_tls_openssl.cpp)
endif()
add_library(vantrel_bridge_core STATIC ${BRIDGE_SOURCES})
target_link_libraries(vantrel_bridge_core PUBLIC vantrel_http vantrel_pairing)
if(WIN32)
  target_link_libraries(vantrel_bridge_core PUBLIC winhttp)
else()
  target_link_libraries(vantrel_bridge_core PUBLIC OpenSSL::SSL OpenSSL::Crypto)
endif()

add_executable(vantrel-bridge ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(vantrel-bridge PRIVATE vantrel_bridge_core)
if(WIN32)
  target_link_options(vantrel-bridge PRIVATE -static)
endif()
