# Every library the native side links, found in one place. The Debian packages that provide
# them are listed in scripts/debian-packages.txt.

# --- Windows (cross-built with mingw-w64): Debian has none of the libraries below for mingw, so
# Boost.JSON is compiled in from its headers, GoogleTest is built from its source, and what needs
# brotli, xxHash or GLib (the embedded page, the GTK shell) is not built.
if(WIN32)
  find_package(Threads REQUIRED)
  # Only the boost folder is exposed: the host's /usr/include itself must not be searched.
  set(KILNBOX_WIN32_INCLUDE ${CMAKE_BINARY_DIR}/win32-include)
  file(MAKE_DIRECTORY ${KILNBOX_WIN32_INCLUDE}/boost-only)
  file(CREATE_LINK /usr/include/boost ${KILNBOX_WIN32_INCLUDE}/boost-only/boost SYMBOLIC)
  add_library(kilnbox_boost_json STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_json_header_only.cpp)
  target_include_directories(kilnbox_boost_json SYSTEM PUBLIC ${KILNBOX_WIN32_INCLUDE}/boost-only)
  add_library(Boost::json ALIAS kilnbox_boost_json)
  if(BUILD_TESTING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(target gtest gtest_main gmock gmock_main)
      target_compile_options(${target} PRIVATE -w)
    endforeach()
  endif()
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS json)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
if(KILNBOX_SHELL)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()
