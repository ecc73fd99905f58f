// Boost.JSON built from its headers for the Windows build, where Debian has no Boost library
// made for mingw (cmake/dependencies.cmake).
#include <boost/json/src.hpp>
