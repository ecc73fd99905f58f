#pragma once
// A stand-in for the platform's child runner, linked into the tests of the packaging run in
// place of the real one: it records what it was asked to start and answers a prepared result.

#include <string>
#include <vector>

#include "process.h"

namespace kilnbox::testing {

// What the stand-in saw and what it answers next.
struct FakeRunner {
  int calls = 0;
  std::string program;
  std::vector<std::string> arguments;
  Capture capture = Capture::both_streams;
  RunResult next;
};

// The one stand-in of the test program; reset it at the start of each test.
FakeRunner& fake_runner();

}  // namespace kilnbox::testing
