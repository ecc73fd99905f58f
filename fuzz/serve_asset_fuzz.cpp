// Arbitrary request URLs through serve_asset: never a crash, and always an answer, since the
// table holds the page. Odd first bytes put the page origin in front, so most inputs reach the
// path rules instead of stopping at the origin test.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "text.h"

namespace kilnbox {
const AssetTable& fixture_assets();
}

// Every missed name writes its fallback line to standard error; at fuzzing speed that would
// flood the test log, so standard error is closed for the target as -close_fd_mask=2 does
// (libFuzzer keeps its own reports). A mask given on the command line comes later and wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char quiet[] = "-close_fd_mask=2";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, quiet);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string url;
  if (!input.empty() && (input.front() & 1) != 0) {
    url = kilnbox::kPageOrigin;
    input.remove_prefix(1);
  }
  url += input;

  const std::string name = kilnbox::request_file_name(url);
  if (!kilnbox::is_valid_utf8(name) || !kilnbox::asset_key(name).starts_with('/')) std::abort();
  const auto answer = kilnbox::serve_asset(kilnbox::fixture_assets(), url);
  if (!answer || answer->status != 200 || answer->headers.size() != 2 || answer->body.empty())
    std::abort();
  if (kilnbox::asset_content_type({data, size}, name).empty()) std::abort();
  return 0;
}
