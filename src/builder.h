#pragma once
// The packaging job: the Builder record, its JSON reader, and the PyInstaller run it drives.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "command_reply.h"
#include "process.h"

namespace kilnbox {

// The packaging options of one build call: twelve texts and three switches, in field order.
struct Builder {
  std::string script_file;
  std::string target_name;
  std::string work_path;
  std::string dist_path;
  std::string spec_path;
  bool clean = false;
  std::string log_level;
  bool one_file = false;
  std::string contents_dir;
  std::string add_data;
  std::string splash_img_file;
  bool no_console = false;
  std::string icon_file;
  std::string hidden_import_modules;
  std::string debug;

  bool operator==(const Builder&) const = default;
};

// A complete record, or the reason (one English text) why the value is not one.
struct BuilderReading {
  std::optional<Builder> builder;
  std::string reason;
};

BuilderReading read_builder(const boost::json::value& value);
BuilderReading read_builder_object(const boost::json::object& object);
BuilderReading read_builder_array(const boost::json::array& array);

// The field number (0 to 14) of a member name, compared byte for byte.
std::optional<std::size_t> builder_field_index(std::string_view name);

// "struct Builder": how the record is named where a value of another kind stands.
std::string_view describe_builder();

// How a value found is described in a type-mismatch text ("integer `5`", "map", ...).
std::string describe_json_value(const boost::json::value& value);

// The arguments handed to pyinstaller for a record, in their fixed order.
std::vector<std::string> pyinstaller_arguments(const Builder& cfg);

// Runs PyInstaller for the record and turns its exit code and log into the reply.
CommandReply run_pyinstaller(const Builder& cfg, const ProgramRunner& run = run_program);

// The build command: refuses a record without a script, otherwise runs PyInstaller.
CommandReply build(Builder cfg, const ProgramRunner& run = run_program);

}  // namespace kilnbox
