/*
 * Tests the page-asset server. It turns a request URL into a file name and then a table key, picks
 * a content type by signature sniffing or by extension, looks keys up in a compressed table, and
 * answers with the page as a fallback. The serve helper captures standard error around each call
 * so that tests can check the fallback notice. DamagedTable copies the fixture table with one
 * key's stream replaced, which shows that an undecodable stream acts like a missing file. The
 * round-trip tests decode every entry of the page and fixture tables and compare each one with its
 * file on disk.
 */
#include "assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"

namespace kilnbox {

// This is the table built from the fixture folder. Its files are read back from
// KILNBOX_FIXTURE_DIR to compare against what is served.
const AssetTable& fixture_assets();

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A file that cannot be read fails the current test but still gives empty bytes, so the caller's
// comparison still runs and reports.
Bytes read_file(const fs::path& path) {
  const std::optional<std::string> text = test::read_file(path);
  EXPECT_TRUE(text) << path;
  return bytes_of(text.value_or(std::string()));
}

Bytes fixture_file(const std::string& relative) {
  return read_file(fs::path(KILNBOX_FIXTURE_DIR) / relative);
}

// The request is prefixed with kPageOrigin so that it counts as same-origin. Without that prefix
// request_file_name answers index.html whatever the path.
std::string url(std::string_view path) {
  return std::string(kPageOrigin) + std::string(path);
}

// Serves one request and gives the answer together with what went to standard error.
std::optional<AssetAnswer> serve(const AssetTable& table, std::string_view request,
                                 std::string* errors) {
  // Capturing must start before serve_asset runs so that the fallback notice it writes is caught.
  // Each CaptureStderr is paired with exactly one GetCapturedStderr.
  testing::internal::CaptureStderr();
  std::optional<AssetAnswer> answer = serve_asset(table, request);
  *errors = testing::internal::GetCapturedStderr();
  return answer;
}

// This is the exact notice written on fallback. For "about" it reads: Asset `about` not found;
// fallback to about.html.
std::string fallback_line(std::string_view name) {
  return "Asset `" + std::string(name) + "` not found; fallback to " + std::string(name) +
         ".html\n";
}

// The cases show the order of the steps. Query and fragment are cut at whichever of '?' or '#'
// comes first. Then one trailing '/' goes, and then "%XX" escapes are decoded. The bytes are read
// through lossy UTF-8, so "%FF" and a raw 0xFF both become U+FFFD. An empty path, or a request
// from any other origin, gives index.html.
TEST(RequestFileName, FollowsTheUrlSteps) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "index.html"},
      {url(""), "index.html"},
      {url("/"), "index.html"},
      {url("/main.js?v=2#top"), "main.js"},
      {url("/main.js#top?v=2"), "main.js"},
      {url("/?x=/main.js"), "index.html"},
      {url("/main.js/"), "main.js"},
      {url("/docs//"), "docs/"},  // only one trailing "/" goes
      {url("/x%2F"), "x/"},       // the "/" is dropped before decoding
      {url("/assets%2Flogo.png"), "assets/logo.png"},
      {url("/assets%5clogo.png"), "assets\\logo.png"},
      {url("/a+b%20c"), "a+b c"},  // "+" stays
      {url("/%zz%4%"), "%zz%4%"},  // a "%" without two hex digits stays
      {url("/%E4%B8%AD.js"), "\xE4\xB8\xAD.js"},
      {url("/%FF.js"), "\xEF\xBF\xBD.js"},
      {url("/\xFF"), "\xEF\xBF\xBD"},
      {"https://example.com/main.js", "index.html"},
      {"kilnbox://other/main.js", "index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_file_name(c.in), c.out) << c.in;
}

// Back-slashes count as separators. Empty and "." segments are dropped, while ".." and other
// dotted names are kept as they are. Every key gets one leading '/', so "a//./b/" becomes "/a/b"
// and "a/../b" stays "/a/../b".
TEST(AssetKey, DropsEmptyAndDotSegmentsAndKeepsDotDot) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "/"},           {".", "/"},
      {"./", "/"},         {"index.html", "/index.html"},
      {"a/b", "/a/b"},     {"a\\b", "/a/b"},
      {"a//./b/", "/a/b"}, {"\\\\a\\.\\b", "/a/b"},
      {"../a", "/../a"},   {"a/../b", "/a/../b"},
      {"...", "/..."},     {".hidden", "/.hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key(c.in), c.out) << c.in;
}

// A known signature wins over the extension, so "logo.js" holding PNG bytes is image/png, but
// names ending in ".svg" are never sniffed. HTML is found after spaces, tabs, CR, LF or FF (not
// VT) only when a known tag is followed by a blank or '>'. XML is matched without regard to case
// after a UTF-8 byte-order mark. "#!" counts only at the first byte, and truncated signatures fall
// through to the extension.
TEST(AssetContentType, SniffsSignaturesBeforeTheExtension) {
  struct Case {
    std::string bytes, name, type;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n", "logo.js", "image/png"},
      {"\x89PN", "a.txt", "text/plain"},
      {"<!doctype html>", "main.js", "text/html"},
      {" \t\r\n\f<HTML>", "a.css", "text/html"},
      {"<a href=x>", "a.css", "text/html"},
      {"<b>", "a.css", "text/html"},
      {"<BR>", "a.css", "text/html"},
      {"<!-- x -->", "a.css", "text/html"},
      {"<!--x-->", "a.css", "text/css"},
      {"<html", "a.css", "text/css"},  // nothing after the tag
      {"<htmlx>", "a.css", "text/css"},
      {"\v<html>", "a.css", "text/css"},  // vertical tab is not skipped
      {"<?xml version", "a.css", "text/xml"},
      {"\xEF\xBB\xBF \n<?XmL", "a.css", "text/xml"},
      {"#!/bin/sh\n", "run", "text/x-shellscript"},
      {" #!/bin/sh", "a.txt", "text/plain"},
      {"\x1F\x8B\x08\0"s, "a.txt", "application/gzip"},
      {"PK\x03\x04", "a.txt", "application/zip"},
      {"\xFF\xD8\xFF\xE0", "a.txt", "image/jpeg"},
      {"\0asm"s, "a.txt", "application/wasm"},
      {"wOF2", "a.txt", "font/woff2"},
      {"RIFF\0\0\0\0WEBPVP8"s, "a.txt", "image/webp"},
      {"RIFF\0\0\0\0XXXX"s, "a.txt", "text/plain"},
      {"\x89PNG", "a.svg", "image/svg+xml"},  // no sniffing for ".svg"
      {"<?xml version", "a.svg", "image/svg+xml"},
  };
  // The failure message prints the raw bytes with the name, so a case that fails can be told
  // apart.
  for (const auto& c : cases)
    EXPECT_EQ(asset_content_type(bytes_of(c.bytes), c.name), c.type) << c.bytes << " " << c.name;
}

// Only the text after the last '.' counts, and it is compared case-sensitively. Unknown, empty or
// upper-case extensions give text/html, and a name with no '.' is matched as a whole. The body
// "body {}" has no signature, so the name alone decides.
TEST(AssetContentType, FollowsTheExtensionWithExactCase) {
  struct Case {
    std::string name, type;
  } cases[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.min.css", "text/css"},
      {"a.css.map", "text/html"},
      {"a.CSS", "text/html"},
      {"a.png", "text/html"},
      {"a", "text/html"},
      {"", "text/html"},
      {"js", "text/javascript"},  // no "." at all: the whole name is the extension
      {"a.css/b", "text/html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asset_content_type(bytes_of("body {}"), c.name), c.type) << c.name;
}

// find must return the stored entry's own address. It also refuses near misses: case is not
// folded, the leading '/' is required, and no folder, with or without a trailing '/', has an entry
// of its own.
TEST(AssetTable, FindsEveryKeyAndNothingElse) {
  for (const AssetTable* table : {&fixture_assets(), &page_assets()}) {
    ASSERT_FALSE(table->entries.empty());
    for (const AssetEntry& entry : table->entries) EXPECT_EQ(table->find(entry.key), &entry);
    for (std::string_view missing : {"", "/", "/Index.html", "index.html", "/index.html/",
                                     "/index.htm", "/assets", "/assets/"})
      EXPECT_EQ(table->find(missing), nullptr) << missing;
  }
  // An empty table finds nothing, and load_asset on it gives no bytes.
  EXPECT_EQ(AssetTable{}.find("/index.html"), nullptr);
  EXPECT_FALSE(load_asset(AssetTable{}, "/index.html"));
}

TEST(ServeAsset, AnswersEachRequestPathAsTheRulesSay) {
  struct Case {
    std::string path;  // after the origin
    std::string file;  // the fixture file whose bytes come back
    std::string type;
    std::string missing;  // the name in the standard-error line, or none
  } cases[] = {
      {"", "index.html", "text/html", ""},
      {"/", "index.html", "text/html", ""},
      {"/main.js?v=2#top", "main.js", "text/javascript", ""},
      {"/main.js/", "main.js", "text/javascript", ""},
      {"/main%2ejs", "main.js", "text/javascript", ""},
      {"/assets%2Flogo.128x128.png", "assets/logo.128x128.png", "image/png", ""},
      {"/assets%5Clogo.128x128.png", "assets/logo.128x128.png", "image/png", ""},
      {"/assets//./logo.128x128.png", "assets/logo.128x128.png", "image/png", ""},
      {"/assets/%2E%2E/main.js", "index.html", "text/html", "assets/../main.js"},
      {"/Main.js", "index.html", "text/html", "Main.js"},
      {"/about", "index.html", "text/html", "about"},
      {"/docs", "docs/index.html", "text/html", "docs"},
      {"/missing.svg", "index.html", "image/svg+xml", "missing.svg"},
      {"/assets/icon.svg", "assets/icon.svg", "image/svg+xml", ""},
      {"/assets/style.css", "assets/style.css", "text/css", ""},
      {"/assets/style.css.map", "assets/style.css.map", "text/html", ""},
      {"/assets/style.css.map?x#y", "assets/style.css.map", "text/html", ""},
  };
  for (const auto& c : cases) {
    std::string errors;
    const auto answer = serve(fixture_assets(), url(c.path), &errors);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->body, fixture_file(c.file)) << c.path;
    EXPECT_EQ(answer->headers.at(0).second, c.type) << c.path;
    // An empty missing name means nothing at all may reach standard error.
    EXPECT_EQ(errors, c.missing.empty() ? "" : fallback_line(c.missing)) << c.path;
  }
}

TEST(ServeAsset, RequestsOfAnotherOriginGetThePage) {
  // Requests without the page origin, including bare relative or rooted paths, get index.html and
  // write no notice.
  for (std::string_view request :
       {"https://example.com/main.js", "kilnbox://other/main.js", "main.js", "/main.js"}) {
    std::string errors;
    const auto answer = serve(fixture_assets(), request, &errors);
    ASSERT_TRUE(answer) << request;
    EXPECT_EQ(answer->body, fixture_file("index.html")) << request;
    EXPECT_EQ(errors, "") << request;
  }
}

TEST(ServeAsset, FallsBackToTheHtmlFileAndReadsItAsUtf8) {
  std::string errors;
  // The missing "guide" is served from guide.html, read through lossy UTF-8 decoding. Its
  // ill-formed bytes are what become the two U+FFFD in the expected body.
  const auto answer = serve(fixture_assets(), url("/guide"), &errors);
  ASSERT_TRUE(answer);
  EXPECT_EQ(errors, fallback_line("guide"));
  EXPECT_EQ(answer->body, bytes_of("<!doctype html>\n<p>guide \xEF\xBF\xBD\xEF\xBF\xBD end</p>\n"));
  EXPECT_EQ(answer->headers.at(0).second, "text/html");
}

TEST(ServeAsset, AnswersWithExactlyTheTwoHeaders) {
  // Every answer, fallback included, has status 200 and exactly content-type followed by
  // access-control-allow-origin, in that order, with the fixed custom-scheme origin.
  for (std::string_view path : {"/", "/main.js", "/assets/logo.128x128.png", "/nowhere"}) {
    std::string errors;
    const auto answer = serve(fixture_assets(), url(path), &errors);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    ASSERT_EQ(answer->headers.size(), 2u);
    EXPECT_EQ(answer->headers[0].first, "content-type");
    EXPECT_EQ(answer->headers[1].first, "access-control-allow-origin");
    EXPECT_EQ(answer->headers[1].second, "kilnbox://localhost");
  }
}

// The fixture table with the stream of one key replaced.
class DamagedTable {
 public:
  // The entries are copies and the replacement bytes live in stream_ for the object's lifetime, so
  // the shared fixture table is never changed. A key that matches no entry leaves every stream as
  // it was.
  DamagedTable(std::string_view key, std::vector<std::uint8_t> stream)
      : stream_(std::move(stream)) {
    const AssetTable& original = fixture_assets();
    entries_.assign(original.entries.begin(), original.entries.end());
    for (AssetEntry& entry : entries_)
      if (entry.key == key) entry.stream = stream_;
    // The original seed and displacements go with the copied entries. Only a stream differs and
    // every key stays the same, so lookup finds each key as before.
    table_ = {original.seed, original.displacements, entries_};
  }
  const AssetTable& table() const { return table_; }

 private:
  std::vector<std::uint8_t> stream_;
  std::vector<AssetEntry> entries_;
  AssetTable table_;
};

TEST(LoadAsset, GivesNothingForADamagedStreamAndServingFallsBack) {
  const AssetEntry* entry = fixture_assets().find("/main.js");
  ASSERT_NE(entry, nullptr);
  const Bytes whole(entry->stream.begin(), entry->stream.end());
  ASSERT_GT(whole.size(), 8u);
  Bytes flipped = whole;
  for (std::size_t i = 1; i < flipped.size(); ++i)
    flipped[i] = static_cast<std::uint8_t>(~flipped[i]);
  // The damaged streams are: empty, missing the last byte, cut in half, and every byte after the
  // first inverted.
  const Bytes damaged[] = {
      {},
      Bytes(whole.begin(), whole.end() - 1),
      Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)),
      flipped,
  };
  // Each damaged stream must make load_asset give nothing, and serving must fall back to
  // index.html with the notice, exactly as if the file were absent.
  for (const Bytes& stream : damaged) {
    DamagedTable broken("/main.js", stream);
    EXPECT_FALSE(load_asset(broken.table(), "/main.js")) << stream.size();
    std::string errors;
    const auto answer = serve(broken.table(), url("/main.js"), &errors);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, fixture_file("index.html"));
    EXPECT_EQ(answer->headers.at(0).second, "text/html");
    EXPECT_EQ(errors, fallback_line("main.js"));
  }
  // The intact copy checks that DamagedTable itself changes nothing, so the failures above come
  // from the damage alone.
  DamagedTable intact("/main.js", whole);
  EXPECT_EQ(load_asset(intact.table(), "/main.js"), fixture_file("main.js"));
}

TEST(ServeAsset, FailsOnlyWhenThePageItselfCannotBeLoaded) {
  // Serving fails only when index.html itself cannot be loaded. A missing name then has nothing to
  // fall back to, while a present asset still serves. An empty table fails even for "/".
  DamagedTable no_page("/index.html", {});
  std::string errors;
  EXPECT_FALSE(serve(no_page.table(), url("/nowhere"), &errors));
  EXPECT_TRUE(serve(no_page.table(), url("/main.js"), &errors));
  EXPECT_FALSE(serve(AssetTable{}, url("/"), &errors));
}

// Every file of a folder, decoded from its table, gives back its exact bytes, and the table
// holds nothing else.
void expect_round_trip(const AssetTable& table, const fs::path& folder) {
  std::size_t files = 0;
  // Keys are '/' plus the path relative to the folder, written with forward slashes on every
  // platform. This matches how the table names its entries.
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + item.path().lexically_relative(folder).generic_string();
    const auto bytes = load_asset(table, key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(item.path())) << key;
  }
  // Matching the count of regular files to the entry count shows that the table holds nothing
  // beyond the folder.
  EXPECT_EQ(table.entries.size(), files);
}

TEST(PageAssets, EveryFileDecodesToItsExactBytes) {
  expect_round_trip(page_assets(), KILNBOX_PAGE_DIR);
  expect_round_trip(fixture_assets(), KILNBOX_FIXTURE_DIR);
}

TEST(PageAssets, StreamsUseTheTwentyTwoBitWindow) {
  // The first bits of a stream give its window: 0x0B is a 22-bit window.
  for (const AssetEntry& entry : page_assets().entries) {
    ASSERT_FALSE(entry.stream.empty());
    EXPECT_EQ(entry.stream[0] & 0x0F, 0x0B) << entry.key;
  }
}

TEST(PageAssets, FilesOfEachKindGetTheirContentType) {
  const std::string dist = "/assets/bootstrap-5.3.3-dist/";
  std::size_t bootstrap = 0;
  for (const AssetEntry& entry : page_assets().entries) {
    const std::string_view key = entry.key;
    // The expected type is chosen by extension, the way asset_content_type reads names, with
    // text/html for anything else. Serving a real key must never produce the fallback notice.
    std::string type = "text/html";
    if (key.ends_with(".js")) type = "text/javascript";
    if (key.ends_with(".css")) type = "text/css";
    if (key.ends_with(".png")) type = "image/png";
    if (key.starts_with(dist)) ++bootstrap;
    std::string errors;
    const auto answer = serve(page_assets(), url(key), &errors);
    ASSERT_TRUE(answer) << key;
    EXPECT_EQ(answer->headers.at(0).second, type) << key;
    EXPECT_EQ(errors, "") << key;
  }
  // The file count under the dist folder and the two decoded sizes pin that bundled copy exactly,
  // so adding, removing or replacing its files changes these numbers.
  EXPECT_EQ(bootstrap, 44u);
  const auto sheet = load_asset(page_assets(), dist + "css/bootstrap.min.css");
  const auto bundle = load_asset(page_assets(), dist + "js/bootstrap.bundle.js");
  ASSERT_TRUE(sheet && bundle);
  EXPECT_EQ(sheet->size(), 232803u);
  EXPECT_EQ(bundle->size(), 207819u);
}

}  // namespace
}  // namespace kilnbox
