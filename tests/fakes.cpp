/*
 * Builds the portable test fakes: a temporary folder that removes itself, a folder of copies of
 * one fake tool program put on PATH, and per-tool setting files that the fake reads. Each setting
 * is a file named "<tool>.<name>" in the fake folder, so the setters write files and
 * arguments/recorded read the files the fake wrote back. FakeTools constructs its ScratchFolder
 * and then its ScopedVariable, which saves PATH, before the constructor body installs tools and
 * rewrites PATH. Members are destroyed in reverse order, so PATH is restored first and the folder
 * is removed after.
 */
#include "fakes.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kilnbox::test {
namespace {

// Copies the path's char8_t units byte for byte, so a folder name beyond ASCII reaches PATH as
// UTF-8, the form set_environment_variable takes.
std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// create_directory returns false when the name already exists, so a clash just draws another
// random name; any other failure throws filesystem_error out of this loop.
ScratchFolder::ScratchFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("kilnbox-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  // Reached only after 100 names in a row already existed.
  throw std::runtime_error("no fresh folder under " + fs::temp_directory_path().string());
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps the destructor from throwing; a folder that cannot be fully
  // removed is left behind without notice.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path fake_tool_program() {
  // A set KILNBOX_FAKE_TOOL wins over the built-in path, and its bytes are taken as UTF-8.
  if (const auto overridden = environment_variable("KILNBOX_FAKE_TOOL")) {
    return fs::path(std::u8string(overridden->begin(), overridden->end()));
  }
  return fs::path(KILNBOX_FAKE_TOOL);
}

void install_fake_tool(const fs::path& folder, std::string_view tool) {
  const fs::path target = folder / executable_name(tool);
  // Installing the same tool twice replaces the earlier copy instead of throwing.
  fs::copy_file(fake_tool_program(), target, fs::copy_options::overwrite_existing);
  // Adds the owner's read, write and execute bits to whatever the copy already has, so it can be
  // started.
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives nothing, which arguments() uses to tell that the tool has not run since
  // recording began.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed and the write does nothing, so that case also throws
  // here.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Each search starts after the previous NUL: "a\0b" gives only "a", because bytes after the last
// NUL are dropped, and empty input gives an empty vector.
std::vector<std::string> split_nul_terminated(std::string_view bytes) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (std::size_t nul = bytes.find('\0'); nul != std::string_view::npos;
       nul = bytes.find('\0', start)) {
    entries.emplace_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  return entries;
}

FakeTools::FakeTools(std::vector<std::string> tools) {
  for (const std::string& tool : tools) install(tool);
  // With no entries, PATH is exactly the fake folder, so no real tool on the machine can be found.
  set_path_after({});
}

void FakeTools::set_path_after(const std::vector<std::string>& entries) {
  std::string value = path_text(folder());
  // On Windows, a folder C:\T\kilnbox-test-7 with {"C:\bin"} gives "C:\T\kilnbox-test-7;C:\bin".
  for (const std::string& entry : entries) value += path_list_separator() + entry;
  set_path(value);
}

void FakeTools::set_path(const std::string& value) {
  // Goes straight to the variable; path_ still puts back the saved value when the FakeTools ends.
  set_environment_variable("PATH", value);
}

void FakeTools::install(std::string_view tool) {
  install_fake_tool(folder(), tool);
}

fs::path FakeTools::setting(std::string_view tool, std::string_view name) const {
  // ("python", "stdout") names folder/python.stdout.
  return folder() / (std::string(tool) + "." + std::string(name));
}

void FakeTools::write_setting(std::string_view tool, std::string_view name,
                              std::string_view bytes) {
  write_file(setting(tool, name), bytes);
}

void FakeTools::set_stdout(std::string_view tool, std::string_view bytes) {
  write_setting(tool, "stdout", bytes);
}

void FakeTools::set_stderr(std::string_view tool, std::string_view bytes) {
  write_setting(tool, "stderr", bytes);
}

void FakeTools::set_stdout_size(std::string_view tool, std::size_t size) {
  write_setting(tool, "stdout-size", std::to_string(size));
}

void FakeTools::set_stderr_size(std::string_view tool, std::size_t size) {
  write_setting(tool, "stderr-size", std::to_string(size));
}

void FakeTools::set_exit_code(std::string_view tool, int code) {
  write_setting(tool, "exit", std::to_string(code));
}

void FakeTools::set_signal(std::string_view tool, int signal_number) {
  write_setting(tool, "signal", std::to_string(signal_number));
}

void FakeTools::set_sleep_ms(std::string_view tool, int milliseconds) {
  write_setting(tool, "sleep", std::to_string(milliseconds));
}

void FakeTools::record(std::string_view tool) {
  // Drops an earlier run's argv file, so arguments() answers nothing until the tool runs again; an
  // absent file is not an error here.
  fs::remove(setting(tool, "argv"));
  // An empty "record" file is the flag itself.
  write_setting(tool, "record", "");
}

std::optional<std::vector<std::string>> FakeTools::arguments(std::string_view tool) const {
  const auto bytes = read_file(setting(tool, "argv"));
  if (!bytes) return std::nullopt;
  // The argv file is read as NUL-terminated entries.
  return split_nul_terminated(*bytes);
}

std::optional<std::string> FakeTools::recorded(std::string_view tool, std::string_view what) const {
  return read_file(setting(tool, what));
}

}  // namespace kilnbox::test
