// Arbitrary bytes through the JSON parser, the record reader, the argument list and the value
// descriptions. Nothing here starts a child.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder.h"
#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = kilnbox::parse_json(text);
  if (!value) return 0;
  const kilnbox::BuilderReading reading = kilnbox::read_builder(*value);
  // Exactly one of a record and a reason.
  if (reading.builder.has_value() == !reading.reason.empty()) __builtin_trap();
  if (reading.builder) (void)kilnbox::pyinstaller_arguments(*reading.builder);
  (void)kilnbox::describe_json_value(*value);
  if (value->is_object()) {
    for (const auto& member : value->get_object())
      (void)kilnbox::describe_json_value(member.value());
  } else if (value->is_array()) {
    for (const auto& element : value->get_array()) (void)kilnbox::describe_json_value(element);
  }
  return 0;
}
