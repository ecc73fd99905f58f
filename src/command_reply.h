#pragma once
// The one text that every command answers, marked resolved (success) or rejected (failure).

#include <string>
#include <utility>

namespace kilnbox {

struct CommandReply {
  bool success = false;
  std::string text;

  static CommandReply resolved(std::string text) { return {true, std::move(text)}; }
  static CommandReply rejected(std::string text) { return {false, std::move(text)}; }
  bool operator==(const CommandReply&) const = default;
};

}  // namespace kilnbox
