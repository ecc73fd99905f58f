// The command dispatcher and its tasks, on a pool of one worker per logical processor.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "cases.h"
#include "dispatch.h"
#include "dispatcher.h"
#include "env.h"
#include "process.h"

namespace kilnbox {
namespace {

using test::call;
using test::call_answered_at_once;
using test::CountedStorage;
using test::expect_reply;
using test::page_builder;
using test::page_cfg_array;
using test::page_cfg_object;
using test::RecordedReply;
using test::ReplyRecorder;

using Dispatch = test::DispatchTest;

class CurrentDirectoryCommand : public Dispatch {};
class ProbeCommands : public Dispatch {};
class BuildCommand : public Dispatch {};
class DispatchUnderLoad : public Dispatch {};
class CommandMessageRelease : public Dispatch {};

// Parses the text and takes it as an object; Boost.JSON throws if the text is not valid JSON or is
// not an object, so every case text here must be a JSON object.
boost::json::object json_object(std::string_view text) {
  return boost::json::parse(text).as_object();
}

// One rejection case: `name` is sent as the command name and `text` is the exact rejection text
// expected back.
struct NotFoundCase {
  std::string name;
  std::string text;
};

// GoogleTest uses this to describe a parameter in failure output; it shows only the name, wrapped
// in quotes, so names with spaces or newlines stay visible.
void PrintTo(const NotFoundCase& c, std::ostream* out) {
  *out << "name \"" << c.name << '"';
}

class UnknownCommand : public Dispatch, public ::testing::WithParamInterface<NotFoundCase> {};

// Whatever the name, the arguments hold a well-formed `cfg`, so the rejection can only come from
// the name lookup.
TEST_P(UnknownCommand, IsRejectedAtOnceWithTheNameAsGiven) {
  const auto reply = call_answered_at_once(GetParam().name, json_object(R"({"cfg":{}})"));
  expect_reply(reply, false, GetParam().text);
}

// Matching is exact: case, surrounding spaces, a trailing newline, a prefix or a suffix each make
// a different name, and the name is copied unchanged into the text. For "build " the text gets two
// spaces before "not". The embedded NUL case gives 8 + 5 + 10 = 23 bytes, so the name is not cut
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Names, UnknownCommand,
    ::testing::Values(
        NotFoundCase{"Build", "command Build not found"}, NotFoundCase{"", "command  not found"},
        NotFoundCase{"build ", "command build  not found"},
        NotFoundCase{" build", "command  build not found"},
        NotFoundCase{"buil", "command buil not found"},
        NotFoundCase{"get_current_dir2", "command get_current_dir2 not found"},
        NotFoundCase{"get_current_Dir", "command get_current_Dir not found"},
        NotFoundCase{"get-current-dir", "command get-current-dir not found"},
        NotFoundCase{"GET_PYTHON_VERSION", "command GET_PYTHON_VERSION not found"},
        NotFoundCase{"get_pyinstaller_versio", "command get_pyinstaller_versio not found"},
        NotFoundCase{"get_pyinstaller_version\n", "command get_pyinstaller_version\n not found"},
        NotFoundCase{std::string("bu\0ld", 5), std::string("command bu\0ld not found", 23)},
        NotFoundCase{"打包 \"x\" \\", "command 打包 \"x\" \\ not found"}));

// The second check keeps the first from passing vacuously when `current_directory()` has no value
// and both sides fall back to "".
TEST_F(CurrentDirectoryCommand, AnswersTheCurrentDirectoryBeforeReturning) {
  const auto reply = call_answered_at_once("get_current_dir");
  expect_reply(reply, true, current_directory().value_or(""));
  EXPECT_FALSE(reply.text.empty());
}

// The arguments include a `cfg` of the wrong type and an empty key; the reply still equals the
// bare call's, so nothing in them is read.
TEST_F(CurrentDirectoryCommand, IgnoresItsArguments) {
  const auto bare = call_answered_at_once("get_current_dir");
  const auto with_arguments =
      call_answered_at_once("get_current_dir", json_object(R"({"cfg":5,"path":"/tmp","":null})"));
  EXPECT_EQ(with_arguments.success, bare.success);
  EXPECT_EQ(with_arguments.text, bare.text);
}

// `arguments` is the JSON text of the whole call, and `reason` is the text expected after the
// fixed prefix of the rejection.
struct ArgumentCase {
  std::string arguments;
  std::string reason;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
  *out << "arguments " << c.arguments;
}

class UnreadableBuildArgument : public Dispatch,
                                public ::testing::WithParamInterface<ArgumentCase> {};

// With recording on, any start of pyinstaller would leave arguments to read back. Their absence
// shows that the bad `cfg` stopped the call before any packaging run.
TEST_P(UnreadableBuildArgument, IsRejectedWithTheWrappedReasonAndStartsNothing) {
  tools.record("pyinstaller");
  const auto reply = call("build", json_object(GetParam().arguments));
  expect_reply(reply, false, "invalid args `cfg` for command `build`: " + GetParam().reason);
  EXPECT_FALSE(tools.arguments("pyinstaller").has_value());
}

// Key lookup is exact, so "CFG" and "cfg " do not count as `cfg`. The array form must have 15
// elements, so `[]` fails with length 0. Other keys such as "other" do not matter, but a field of
// the wrong type inside `cfg` does.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UnreadableBuildArgument,
    ::testing::Values(
        ArgumentCase{"{}", "command build missing required key cfg"},
        ArgumentCase{R"({"CFG":{},"cfg ":{}})", "command build missing required key cfg"},
        ArgumentCase{R"({"cfg":null})", "invalid type: null, expected struct Builder"},
        ArgumentCase{R"({"cfg":5})", "invalid type: integer `5`, expected struct Builder"},
        ArgumentCase{R"({"cfg":true})", "invalid type: boolean `true`, expected struct Builder"},
        ArgumentCase{R"({"cfg":1.5})",
                     "invalid type: floating point `1.5`, expected struct Builder"},
        ArgumentCase{R"({"cfg":"{}"})", R"(invalid type: string "{}", expected struct Builder)"},
        ArgumentCase{R"({"cfg":{}})", "missing field `script_file`"},
        ArgumentCase{R"({"cfg":[]})", "invalid length 0, expected struct Builder with 15 elements"},
        ArgumentCase{R"({"other":1,"cfg":{"script_file":7}})",
                     "invalid type: integer `7`, expected a string"}));

// A reply that the routine returns normally comes back unchanged, even if it is already a
// rejection.
TEST(CommandTaskBoundary, PassesTheRoutinesReplyThrough) {
  const CommandReply reply = CommandReply::rejected("日志\n");
  EXPECT_EQ(settle_command("build", [&] { return reply; }), reply);
}

// A standard exception, `std::bad_alloc`, and a thrown `int` all end the same way: as a rejection
// that names the command and does not carry the exception's message.
TEST(CommandTaskBoundary, TurnsAFaultIntoARejectionNamingAnInternalError) {
  const auto faults = {
      std::function<CommandReply()>([]() -> CommandReply { throw std::runtime_error("x"); }),
      std::function<CommandReply()>([]() -> CommandReply { throw std::bad_alloc(); }),
      std::function<CommandReply()>([]() -> CommandReply { throw 7; }),
  };
  for (const auto& fault : faults) {
    EXPECT_EQ(settle_command("get_python_version", fault),
              CommandReply::rejected("command get_python_version failed with an internal error"));
  }
}

// Whether a call's arguments are still held when its reply is handed over.
bool arguments_held_at_reply(const std::string& name) {
  // The arguments are allocated from counted storage, so `live_bytes()` shows whether the
  // dispatched message still holds them.
  CountedStorage storage;
  boost::json::object arguments(storage.storage);
  // A 4 KiB string plus nested values makes sure the storage holds a clearly non-zero number of
  // bytes while the arguments are alive.
  arguments["padding"] = std::string(4096, 'x');
  arguments["more"] = boost::json::parse(R"([1,"two",{"three":3}])");

  ReplyRecorder recorder;
  std::atomic<std::size_t> held_at_reply{0};
  // The count is sampled at the moment the reply is handed over. It is atomic because the reply
  // callback may run on a worker thread.
  recorder.on_reply([&](const RecordedReply&) { held_at_reply = storage.live_bytes(); });
  // The arguments are moved into the message, so from here only the dispatcher can release them.
  dispatch_command({name, std::move(arguments), recorder.route()});
  EXPECT_TRUE(recorder.wait_for(1));
  // By the time the wait ends, every byte must be freed, whichever order the release and the reply
  // came in.
  EXPECT_EQ(storage.live_bytes(), 0u);
  return held_at_reply.load() != 0;
}

// Both the known command and the rejected unknown name still hold their arguments when they reply.
TEST_F(CommandMessageRelease, ComesAfterTheReplyForCallsAnsweredAtOnce) {
  EXPECT_TRUE(arguments_held_at_reply("get_current_dir"));
  EXPECT_TRUE(arguments_held_at_reply("no_such_command"));
}

// A build call frees its arguments before its reply is handed over.
TEST_F(CommandMessageRelease, ComesBeforeTheReplyForBuild) {
  EXPECT_FALSE(arguments_held_at_reply("build"));
}

// Compares only success and text, so a reply that came through dispatch can be checked against one
// got by calling the routine directly.
void expect_same(const RecordedReply& reply, const CommandReply& expected) {
  expect_reply(reply, expected.success, expected.text);
}

// The assertions fix the probe results first, so each dispatched reply is compared against a known
// answer rather than against whatever the probes return.
TEST_F(ProbeCommands, AnswerWhatTheProbesAnswerWhateverTheArguments) {
  const CommandReply python = get_python_version();
  const CommandReply pyinstaller = get_pyinstaller_version();
  ASSERT_EQ(python, CommandReply::resolved("3.11.2"));
  ASSERT_EQ(pyinstaller, CommandReply::resolved("6.5.0"));
  // None of the argument shapes, including a `cfg` and an empty key, change either probe's reply.
  for (const char* arguments : {"{}", R"({"cfg":{}})", R"({"x":[1,2],"":null})"}) {
    expect_same(call("get_python_version", json_object(arguments)), python);
    expect_same(call("get_pyinstaller_version", json_object(arguments)), pyinstaller);
  }
}

TEST_F(BuildCommand, AnswersWhatThePackagingRunAnswers) {
  // Runs the packaging directly on a builder made from the script, then sends the same script as a
  // `cfg` object through dispatch; both replies must match.
  const auto expect_as_run = [&](const std::string& script) {
    const CommandReply expected = build(page_builder(script));
    boost::json::object arguments;
    arguments["cfg"] = page_cfg_object(script);
    expect_same(call("build", std::move(arguments)), expected);
  };
  expect_as_run("main.py");
  expect_as_run(" \t");
  // The tool's settings change before both the direct run and the dispatched run, so both see the
  // failing pyinstaller with exit code 2.
  tools.set_stderr("pyinstaller", "ERROR: 失败\n");
  tools.set_exit_code("pyinstaller", 2);
  expect_as_run("main.py");
}

// Checking success first means the comparisons below test a successful build, not two matching
// failures.
TEST_F(BuildCommand, ReadsTheArrayFormAndIgnoresFurtherKeys) {
  const CommandReply expected = build(page_builder("main.py"));
  ASSERT_TRUE(expected.success);
  boost::json::object with_array;
  with_array["cfg"] = page_cfg_array("main.py");
  expect_same(call("build", std::move(with_array)), expected);

  boost::json::object with_more;
  // A key that differs only in case ("Cfg") and holds a wrong type, plus keys before and after
  // `cfg`, must all be ignored.
  with_more["before"] = nullptr;
  with_more["cfg"] = page_cfg_object("main.py");
  with_more["Cfg"] = 5;
  with_more["after"] = boost::json::array{1, "two"};
  expect_same(call("build", std::move(with_more)), expected);
}

TEST_F(BuildCommand, TwoCallsRunAtTheSameTimeAndEachGetsItsOwnReply) {
  // The pool has one worker per logical processor, so with fewer than two processors the calls
  // could not overlap.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "needs two workers";
  constexpr auto kRun = std::chrono::milliseconds(1500);
  const CommandReply expected = build(page_builder("main.py"));
  // Each pyinstaller run sleeps 1.5 s. If both replies arrive within 2.8 s, that is under the 3 s
  // two sequential runs would take, which shows the runs overlapped.
  tools.set_sleep_ms("pyinstaller", static_cast<int>(kRun.count()));
  ReplyRecorder recorder;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t call_number = 0; call_number < 2; ++call_number) {
    boost::json::object arguments;
    arguments["cfg"] = page_cfg_object("main.py");
    // Each route tags its reply with call number 0 or 1, so the replies can be told apart.
    dispatch_command({"build", std::move(arguments), recorder.route(call_number)});
  }
  ASSERT_TRUE(recorder.wait_for(2));
  // One after the other they would take two runs' time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kRun * 2 - std::chrono::milliseconds(200));
  // Once both tasks have let their routes go, no third reply can come.
  ASSERT_TRUE(recorder.wait_for_released(2));
  const auto replies = recorder.replies();
  ASSERT_EQ(replies.size(), 2u);
  // Two different call numbers mean each call got exactly one of the two replies.
  EXPECT_NE(replies[0].call, replies[1].call);
  for (const auto& reply : replies) expect_same(reply, expected);
}

// One call of the mixed load, and the reply it must get.
struct MixedCall {
  std::string name;
  boost::json::object arguments;
  CommandReply expected;
};

// The expected replies come from running each routine directly, once, before any dispatch. `i % 7`
// picks the kind of call, and remainders 5 and 6 are builds whose script depends on the parity of
// `i`. For example, i = 5 is odd and gets the empty script, so it expects `refused`; i = 12 gives
// 12 % 7 = 5 and is even, so it expects `built`.
std::vector<MixedCall> mixed_calls(std::size_t count) {
  const CommandReply directory = CommandReply::resolved(current_directory().value_or(""));
  const CommandReply python = get_python_version();
  const CommandReply pyinstaller = get_pyinstaller_version();
  const CommandReply built = build(page_builder("main.py"));
  // This records whatever a build with an empty script answers, whether it succeeds or fails.
  const CommandReply refused = build(page_builder(""));
  std::vector<MixedCall> calls;
  for (std::size_t i = 0; i < count; ++i) {
    // Putting `i` in the name makes each unknown-name rejection unique, for example "command nope1
    // not found", so a reply given to the wrong call would not match.
    const std::string unknown = "nope" + std::to_string(i);
    boost::json::object good;
    good["cfg"] = page_cfg_object(i % 2 == 0 ? "main.py" : "");
    switch (i % 7) {
      case 0:
        calls.push_back({"get_current_dir", {}, directory});
        break;
      case 1:
        calls.push_back({unknown, {}, CommandReply::rejected("command " + unknown + " not found")});
        break;
      case 2:
        calls.push_back({"build", json_object(R"({"cfg":null})"),
                         CommandReply::rejected("invalid args `cfg` for command `build`: invalid "
                                                "type: null, expected struct Builder")});
        break;
      case 3:
        calls.push_back({"get_python_version", {}, python});
        break;
      case 4:
        calls.push_back({"get_pyinstaller_version", {}, pyinstaller});
        break;
      default:
        // Only this branch uses `good`, so moving it here leaves the other kinds unaffected.
        calls.push_back({"build", std::move(good), i % 2 == 0 ? built : refused});
        break;
    }
  }
  return calls;
}

TEST_F(DispatchUnderLoad, FiveHundredMixedCallsAreEachAnsweredOnceWithTheirOwnReply) {
  constexpr std::size_t kCalls = 500;
  // Four threads send the calls interleaved by stride: caller 1 sends calls 1, 5, 9 and so on, so
  // each call is sent exactly once.
  constexpr std::size_t kCallers = 4;
  std::vector<MixedCall> calls = mixed_calls(kCalls);
  ReplyRecorder recorder;
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (std::size_t i = c; i < kCalls; i += kCallers) {
        // The arguments are passed as an lvalue, so the shared list is not moved from while the
        // other callers and the later checks still read it.
        dispatch_command({calls[i].name, calls[i].arguments, recorder.route(i)});
      }
    });
  }
  for (auto& caller : callers) caller.join();
  // The timeout is generous because up to 500 builds run on a pool whose size depends on the
  // machine.
  ASSERT_TRUE(recorder.wait_for(kCalls, std::chrono::seconds(120)));
  // Every route released: no call can be answered a second time.
  ASSERT_TRUE(recorder.wait_for_released(kCalls, std::chrono::seconds(120)));

  const auto replies = recorder.replies();
  ASSERT_EQ(replies.size(), kCalls);
  // Counts how many replies each call got. Combined with the total of 500, a count of 1 for every
  // call rules out both duplicate and missing replies.
  std::vector<std::size_t> answers(kCalls, 0);
  for (const auto& reply : replies) {
    ASSERT_LT(reply.call, kCalls);
    ++answers[reply.call];
    expect_same(reply, calls[reply.call].expected);
  }
  for (std::size_t i = 0; i < kCalls; ++i) EXPECT_EQ(answers[i], 1u) << "call " << i;
}

}  // namespace
}  // namespace kilnbox
