#include "builder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "process.h"
#include "text.h"

namespace kilnbox {
namespace {

namespace json = boost::json;

// One field of the record: its JSON key and where its value goes (a text or a switch).
struct Field {
  std::string_view key;
  std::string Builder::*text;
  bool Builder::*flag;
};

constexpr std::size_t kFieldCount = 15;

constexpr std::array<Field, kFieldCount> kFields{{
    {"script_file", &Builder::script_file, nullptr},
    {"target_name", &Builder::target_name, nullptr},
    {"work_path", &Builder::work_path, nullptr},
    {"dist_path", &Builder::dist_path, nullptr},
    {"spec_path", &Builder::spec_path, nullptr},
    {"clean", nullptr, &Builder::clean},
    {"log_level", &Builder::log_level, nullptr},
    {"one_file", nullptr, &Builder::one_file},
    {"contents_dir", &Builder::contents_dir, nullptr},
    {"add_data", &Builder::add_data, nullptr},
    {"splash_img_file", &Builder::splash_img_file, nullptr},
    {"no_console", nullptr, &Builder::no_console},
    {"icon_file", &Builder::icon_file, nullptr},
    {"hidden_import_modules", &Builder::hidden_import_modules, nullptr},
    {"debug", &Builder::debug, nullptr},
}};

constexpr std::string_view kNoScript = "未添加python脚本文件！";

// Both build and run_pyinstaller refuse a record whose script is blank, and start nothing.
std::optional<CommandReply> refuse_blank_script(const Builder& cfg) {
  if (!is_blank(cfg.script_file)) return std::nullopt;
  return CommandReply::rejected(std::string(kNoScript));
}

BuilderReading rejection(std::string reason) {
  return {std::nullopt, std::move(reason)};
}

std::string type_mismatch(const json::value& found, std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe_json_value(found);
  text += ", expected ";
  text += expected;
  return text;
}

// Stores `value` into field `field` of `out`, or answers why its kind does not fit.
std::optional<std::string> store(const Field& field, const json::value& value, Builder& out) {
  if (field.text != nullptr) {
    if (!value.is_string()) return type_mismatch(value, "a string");
    const json::string& s = value.get_string();
    out.*field.text = std::string(s.data(), s.size());
  } else {
    if (!value.is_bool()) return type_mismatch(value, "a boolean");
    out.*field.flag = value.get_bool();
  }
  return std::nullopt;
}

// --- descriptions of values found

// The shortest round-trip form of a double: plain notation from 1e-5 up to 1e16, with at
// least one digit after the point; exponent notation outside that range.
std::string format_double(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  std::array<char, 64> buf{};
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
  const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  // sci reads [-]d[.ddd]e(+|-)xx
  const std::size_t e_pos = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const auto count = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (count > exponent + 1) {
      out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out += ".0";
    }
  } else {
    out += digits.front();
    if (count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

// Ranges of characters written as \u{...} in a quoted literal: control and format characters,
// separators other than the blank, surrogates, private use, noncharacters, the planes beyond
// the last assigned ideographs, and the common blocks of combining marks. A short table by
// design, not the whole of the Unicode character data.
constexpr std::pair<char32_t, char32_t> kEscapedRanges[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0300, 0x036F},
    {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x064B, 0x065F},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20FF},
    {0x3000, 0x3000},   {0x302A, 0x302F},   {0x3099, 0x309A},   {0xD800, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},
    {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF}, {0x323B0, 0x10FFFF},
};

bool escaped_as_code_point(char32_t c) {
  for (const auto& [first, last] : kEscapedRanges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

std::string quoted_literal(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const CodePoint decoded = decode_code_point(s, pos);
    pos += decoded.length;
    // JSON strings hold only well-formed text; a stray byte would be written as U+FFFD.
    const char32_t c = decoded.value.value_or(U'\uFFFD');
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (escaped_as_code_point(c)) {
          std::array<char, 8> hex{};
          const auto res =
              std::to_chars(hex.data(), hex.data() + hex.size(), static_cast<std::uint32_t>(c), 16);
          out += "\\u{";
          out.append(hex.data(), res.ptr);
          out += '}';
        } else {
          out.append(s.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

// --- the argument list

void append_if_filled(std::vector<std::string>& args, std::string_view option,
                      const std::string& value) {
  if (is_blank(value)) return;
  args.emplace_back(option);
  args.push_back(value);
}

void append_each_item(std::vector<std::string>& args, std::string_view option,
                      const std::string& list, std::string_view separator) {
  if (is_blank(list)) return;
  for (std::string_view item : split_trimmed(list, separator)) {
    args.emplace_back(option);
    args.emplace_back(item);
  }
}

}  // namespace

// --- reading the record

BuilderReading read_builder(const json::value& value) {
  if (value.is_object()) return read_builder_object(value.get_object());
  if (value.is_array()) return read_builder_array(value.get_array());
  return rejection(type_mismatch(value, describe_builder()));
}

BuilderReading read_builder_object(const json::object& object) {
  Builder out;
  std::array<bool, kFieldCount> seen{};
  for (const json::key_value_pair& member : object) {
    const auto index = builder_field_index(member.key());
    if (!index) continue;
    if (auto reason = store(kFields[*index], member.value(), out)) return rejection(*reason);
    seen[*index] = true;
  }
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (!seen[i]) return rejection("missing field `" + std::string(kFields[i].key) + "`");
  }
  return {std::move(out), {}};
}

BuilderReading read_builder_array(const json::array& array) {
  Builder out;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (i == array.size()) {
      return rejection("invalid length " + std::to_string(i) + ", expected " +
                       std::string(describe_builder()) + " with " + std::to_string(kFieldCount) +
                       " elements");
    }
    if (auto reason = store(kFields[i], array[i], out)) return rejection(*reason);
  }
  if (array.size() > kFieldCount) {
    return rejection("invalid length " + std::to_string(array.size()) +
                     ", expected fewer elements in array");
  }
  return {std::move(out), {}};
}

std::optional<std::size_t> builder_field_index(std::string_view name) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFields[i].key == name) return i;
  }
  return std::nullopt;
}

std::string_view describe_builder() {
  return "struct Builder";
}

std::string describe_json_value(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return value.get_bool() ? "boolean `true`" : "boolean `false`";
    case json::kind::int64:
      return "integer `" + std::to_string(value.get_int64()) + "`";
    case json::kind::uint64:
      return "integer `" + std::to_string(value.get_uint64()) + "`";
    case json::kind::double_:
      return "floating point `" + format_double(value.get_double()) + "`";
    case json::kind::string: {
      const json::string& s = value.get_string();
      return "string " + quoted_literal(std::string_view(s.data(), s.size()));
    }
    case json::kind::array:
      return "sequence";
    case json::kind::object:
      break;
  }
  return "map";
}

// --- the packaging run

std::vector<std::string> pyinstaller_arguments(const Builder& cfg) {
  std::vector<std::string> args;
  append_if_filled(args, "--name", cfg.target_name);
  append_if_filled(args, "--workpath", cfg.work_path);
  append_if_filled(args, "--distpath", cfg.dist_path);
  append_if_filled(args, "--specpath", cfg.spec_path);
  args.emplace_back("--noconfirm");
  if (cfg.clean) args.emplace_back("--clean");
  append_if_filled(args, "--log-level", cfg.log_level);
  args.emplace_back(cfg.one_file ? "--onefile" : "--onedir");
  args.emplace_back("--contents-directory");
  args.push_back(is_blank(cfg.contents_dir) ? "." : cfg.contents_dir);
  append_if_filled(args, "--splash", cfg.splash_img_file);
  if (cfg.no_console) args.emplace_back("--noconsole");
  args.emplace_back("--icon");
  args.push_back(is_blank(cfg.icon_file) ? "NONE" : cfg.icon_file);
  append_if_filled(args, "--debug", cfg.debug);
  append_each_item(args, "--hidden-import", cfg.hidden_import_modules, ",");
  append_each_item(args, "--add-data", cfg.add_data, "\n");
  args.push_back(cfg.script_file);
  return args;
}

CommandReply run_pyinstaller(const Builder& cfg, const ProgramRunner& run) {
  if (auto refused = refuse_blank_script(cfg)) return std::move(*refused);
  // The success report's head goes in front of the log as the runner reads it, so that the log,
  // which can be large, is held once; PyInstaller's standard output is never shown, so it is
  // read and thrown away.
  constexpr std::string_view kSuccess = "打包成功!\n\n位置： ";
  std::string head;
  head.append(kSuccess).append(cfg.dist_path).append("\n\n");
  const std::size_t head_size = head.size();
  RunResult ran =
      run("pyinstaller", pyinstaller_arguments(cfg), Capture::standard_error_only, std::move(head));
  if (!ran.ok()) return CommandReply::rejected(std::move(ran.failure));
  // The head is valid UTF-8 and ends in a line feed, so decoding it with the log leaves it as it
  // is; only a damaged log is copied.
  std::string text = std::move(ran.output->standard_error);
  if (!is_valid_utf8(text)) text = decode_utf8_lossy(text);
  if (ran.output->exit_code != 0) {
    text.erase(0, head_size);
    return CommandReply::rejected(std::move(text));
  }
  return CommandReply::resolved(std::move(text));
}

CommandReply build(Builder cfg, const ProgramRunner& run) {
  if (auto refused = refuse_blank_script(cfg)) return std::move(*refused);
  return run_pyinstaller(cfg, run);
}

}  // namespace kilnbox
