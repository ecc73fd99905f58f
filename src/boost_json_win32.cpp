// Boost.JSON compiled into the core: Debian has no Boost library built for mingw, so the
// Windows build uses it header-only.
#include <boost/json/src.hpp>
