/*
 * Builds one fixed build configuration for tests and gives it in two JSON forms: an object keyed
 * by field name and an array of the same values. page_builder sets a few fields, and any field it
 * leaves alone keeps Builder's default. page_cfg_object reads every listed field from that
 * Builder. page_cfg_array is built from the object, so both forms always hold the same values in
 * the same order.
 */
#pragma once
// The build argument as the page writes it, in its object and its array form, and the record
// both read as.

#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "builder.h"

namespace kilnbox::testing {

inline Builder page_builder(const std::string& script) {
  Builder cfg;
  cfg.script_file = script;
  // A non-ASCII path with a blank, so both forms carry multibyte UTF-8 and a space.
  cfg.dist_path = "/tmp/输出 dist";
  cfg.log_level = "INFO";
  cfg.one_file = true;
  // Set empty here, so the icon field is an empty string in both forms, whatever Builder's default
  // is.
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
  // boost::json::object keeps insertion order, so entry i of the array is the i-th field listed
  // above, with its key dropped.
  for (const auto& member : page_cfg_object(script)) values.push_back(member.value());
  return values;
}

}  // namespace kilnbox::testing
