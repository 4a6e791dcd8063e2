# Cross-compiles the Windows executable with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix).
# The "-posix" compilers use the POSIX thread model, which std::thread and std::mutex need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_ASM_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost is used header-only, so the host's Debian headers serve this target too. The
# cross compiler must see only the boost/ folder, never the rest of the host's
# /usr/include (its C library headers would shadow MinGW's), so it gets a view
# holding just that folder.
set(vantrel_boost_view "${CMAKE_BINARY_DIR}/boost-headers")
if(EXISTS /usr/include/boost/version.hpp AND NOT EXISTS "${vantrel_boost_view}/boost")
  file(MAKE_DIRECTORY "${vantrel_boost_view}")
  file(CREATE_LINK /usr/include/boost "${vantrel_boost_view}/boost" SYMBOLIC)
endif()
set(Boost_INCLUDE_DIR "${vantrel_boost_view}" CACHE PATH "Folder holding the boost/ headers")
set(Boost_NO_BOOST_CMAKE ON)
