// The page's asset table on Windows: empty. The generated table's streams need brotli, which
// this build does not have, and without a web view nothing would read them.

#include "assets.h"

namespace kilnbox {

const AssetTable& page_assets() {
  static const AssetTable table;
  return table;
}

}  // namespace kilnbox
