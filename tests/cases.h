#pragma once
// What the table tests share: short, single-line names for their cases, so that CTest lists each
// case readably, and the build argument as the page writes it.

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "builder.h"

namespace kilnbox::test {

// Writes `text` for a test name: letters, digits and plain punctuation as they are,
// every other byte as %XX (test runners read backslashes, quotes, brackets and semicolons in
// names specially); cut after `limit` bytes. The empty text reads "(empty)".
inline void print_case_text(std::string_view text, std::ostream* os, std::size_t limit = 24) {
  if (text.empty()) *os << "(empty)";
  constexpr std::string_view kPlain = "-_.,:'/+=(){}!?*&<>|~^@$";
  for (char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && (std::isalnum(byte) || kPlain.find(c) != std::string_view::npos)) {
      *os << c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      *os << hex;
    }
  }
  if (text.size() > limit) *os << "...(" << text.size() << " bytes)";
}

// A record with every text filled and every switch on (paths with blanks, both lists with empty
// items at their ends), and the argument list it makes: every step of the fixed order.
inline Builder fully_filled() {
  Builder cfg;
  cfg.script_file = "/src/my app/main.py";
  cfg.target_name = " My App ";
  cfg.work_path = "/tmp/work dir";
  cfg.dist_path = "/tmp/dist";
  cfg.spec_path = "/tmp/spec";
  cfg.clean = true;
  cfg.log_level = "DEBUG";
  cfg.one_file = true;
  cfg.contents_dir = "lib";
  cfg.add_data = "a.txt:.\r\nimages/*.png:images\n";
  cfg.splash_img_file = "/img/splash.png";
  cfg.no_console = true;
  cfg.icon_file = "/img/app.ico";
  cfg.hidden_import_modules = "numpy, pandas,,";
  cfg.debug = "imports";
  return cfg;
}

inline std::vector<std::string> fully_filled_arguments() {
  return {"--name",
          " My App ",
          "--workpath",
          "/tmp/work dir",
          "--distpath",
          "/tmp/dist",
          "--specpath",
          "/tmp/spec",
          "--noconfirm",
          "--clean",
          "--log-level",
          "DEBUG",
          "--onefile",
          "--contents-directory",
          "lib",
          "--splash",
          "/img/splash.png",
          "--noconsole",
          "--icon",
          "/img/app.ico",
          "--debug",
          "imports",
          "--hidden-import",
          "numpy",
          "--hidden-import",
          "pandas",
          "--hidden-import",
          "",
          "--hidden-import",
          "",
          "--add-data",
          "a.txt:.",
          "--add-data",
          "images/*.png:images",
          "--add-data",
          "",
          "/src/my app/main.py"};
}

// The build argument as the page writes it, in its object and its array form, and the record
// both read as.
inline Builder page_builder(const std::string& script) {
  Builder cfg;
  cfg.script_file = script;
  cfg.dist_path = "/tmp/输出 dist";
  cfg.log_level = "INFO";
  cfg.one_file = true;
  cfg.icon_file = "";
  cfg.hidden_import_modules = "json, csv";
  return cfg;
}

inline boost::json::object page_cfg_object(const std::string& script) {
  const Builder b = page_builder(script);
  return {{"script_file", b.script_file},
          {"target_name", b.target_name},
          {"work_path", b.work_path},
          {"dist_path", b.dist_path},
          {"spec_path", b.spec_path},
          {"clean", b.clean},
          {"log_level", b.log_level},
          {"one_file", b.one_file},
          {"contents_dir", b.contents_dir},
          {"add_data", b.add_data},
          {"splash_img_file", b.splash_img_file},
          {"no_console", b.no_console},
          {"icon_file", b.icon_file},
          {"hidden_import_modules", b.hidden_import_modules},
          {"debug", b.debug}};
}

inline boost::json::array page_cfg_array(const std::string& script) {
  boost::json::array values;
  for (const auto& member : page_cfg_object(script)) values.push_back(member.value());
  return values;
}

}  // namespace kilnbox::test
