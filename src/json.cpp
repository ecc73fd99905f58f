#include "json.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/serializer.hpp>

namespace kilnbox {
namespace {

namespace json = boost::json;

// Builds a value from the parser's events. Containers in progress wait on a stack; each
// finished value goes into the container on top (or becomes the result).
class ValueBuilder {
 public:
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();

  json::value take_result() { return std::move(result_); }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_array_begin(json::error_code&) {
    open_.emplace_back(json::array_kind);
    return true;
  }
  bool on_object_begin(json::error_code&) {
    open_.emplace_back(json::object_kind);
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) { return close(); }
  bool on_object_end(std::size_t, json::error_code&) { return close(); }

  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    json::value v(json::string_kind);
    v.get_string().assign(text_.data(), text_.size());
    text_.clear();
    return add(std::move(v));
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    keys_.push_back(std::move(text_));
    text_.clear();
    return true;
  }

  bool on_number_part(json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    // A negative zero has no integer form: it stays the double it was written as.
    if (i == 0 && number_.front() == '-') return add_double(-0.0);
    number_.clear();
    return add(json::value(i));
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    number_.clear();
    return add(json::value(u));
  }
  bool on_double(double d, json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return add_double(d);
  }

  bool on_bool(bool b, json::error_code&) { return add(json::value(b)); }
  bool on_null(json::error_code&) { return add(json::value(nullptr)); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  // The parser's own conversion may miss the nearest double by a unit in the last place;
  // the number's text, read again by from_chars, gives the correctly rounded one. Out of
  // range, the parser's value stands (an infinity, or a zero of the number's sign).
  bool add_double(double parsed) {
    double exact = 0;
    const char* end = number_.data() + number_.size();
    const auto [ptr, err] = std::from_chars(number_.data(), end, exact);
    number_.clear();
    return add(json::value(err == std::errc() && ptr == end ? exact : parsed));
  }

  bool add(json::value v) {
    if (open_.empty()) {
      result_ = std::move(v);
      return true;
    }
    json::value& top = open_.back();
    if (top.is_array()) {
      top.get_array().push_back(std::move(v));
      return true;
    }
    json::object& object = top.get_object();
    // A name given twice keeps its first place and takes the later value.
    if (json::value* earlier = object.if_contains(keys_.back())) {
      *earlier = std::move(v);
    } else {
      object.emplace(keys_.back(), std::move(v));
    }
    keys_.pop_back();
    return true;
  }

  bool close() {
    json::value v = std::move(open_.back());
    open_.pop_back();
    return add(std::move(v));
  }

  std::vector<json::value> open_;
  std::vector<std::string> keys_;
  std::string text_;
  std::string number_;
  json::value result_;
};

}  // namespace

std::optional<boost::json::value> parse_json(std::string_view text, std::string* error,
                                             std::size_t max_depth) {
  json::parse_options options;
  options.max_depth = max_depth;
  json::basic_parser<ValueBuilder> parser(options);
  json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used != text.size()) ec = json::error::extra_data;
  if (ec) {
    if (error != nullptr) *error = ec.message();
    return std::nullopt;
  }
  return parser.handler().take_result();
}

namespace {

// The bytes `text` takes as a JSON string at most: its quotes, and six for each byte that may
// be written as an escape (a control character as \u00XX, the quote and the backslash).
std::size_t json_string_bound(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') size += 5;
  }
  return size;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, std::string_view after) {
  out.reserve(out.size() + json_string_bound(text) + after.size());
  json::serializer writer;
  writer.reset(text);
  char chunk[16 * 1024];
  while (!writer.done()) {
    const json::string_view written = writer.read(chunk, sizeof chunk);
    out.append(written.data(), written.size());
  }
  out.append(after);
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace kilnbox
