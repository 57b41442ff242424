/*
 * Checks the seed hashing, the switch that turns developer output on, and llmLoud. llmLoud writes
 * each message to stderr with a prefix and, when developer output is on, writes it once more
 * without one.
 */
#include "llm/llm_diagnostics.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace ostvale::llm {
namespace {

// An absent seed hashes like the named default text, while an empty text gives a state of its own.
TEST(LlmSeedState, HashesTheSeedTextsBytes) {
  const struct {
    std::optional<std::string> seed;
    uint64_t state;
  } cases[] = {
      {std::nullopt, 0x697f5af0a2cd4b49ull},
      {"ostvale-corventide-llm", 0x697f5af0a2cd4b49ull},
      {"", 0x4c4c4d4d5a3779b9ull},
      {"a", 0xd5d5f6f8a126b13aull},
      {"abc", 0xa32f97a58597f4bfull},
      // "é€": bytes above 0x7f count as unsigned (as signed bytes the state
      // would be 0x2d74171d3fd55975).
      {"\xc3\xa9\xe2\x82\xac", 0x2d74171d527e9e75ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(llmSeedState(c.seed), c.state) << (c.seed ? *c.seed : "(absent)");
  }
}

// Only an environment value of exactly "1" or an argument of exactly "--dev" turns it on; "--dev"
// wins even over "0".
TEST(LlmDevVerbose, OnlyTheExactSwitchesTurnItOn) {
  const std::vector<std::string> plain = {"/opt/ostvale", "--exit-after-run"};
  const std::vector<std::string> dev = {"/opt/ostvale", "--exit-after-run", "--dev"};
  EXPECT_FALSE(llmDevVerboseFor(nullptr, plain));
  EXPECT_TRUE(llmDevVerboseFor("1", plain));
  EXPECT_FALSE(llmDevVerboseFor("true", plain));
  EXPECT_FALSE(llmDevVerboseFor("11", plain));
  EXPECT_TRUE(llmDevVerboseFor(nullptr, dev));
  EXPECT_TRUE(llmDevVerboseFor("0", dev));
  EXPECT_FALSE(llmDevVerboseFor(nullptr, {"--dev=1", "-dev"}));
}

TEST(LlmLoud, WritesThePrefixedLineAndTheBareOneWhenVerbose) {
  const char* saved = std::getenv("ZR_DEV");
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;

  // Without ZR_DEV, only the prefixed line appears.
  unsetenv("ZR_DEV");
  ::testing::internal::CaptureStderr();
  llmLoud("read 1000000000: dispatch 2 failed during timing");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "LLM test set: read 1000000000: dispatch 2 failed during timing\n");

  // With ZR_DEV set to "1", the bare message follows the prefixed one.
  setenv("ZR_DEV", "1", 1);
  ::testing::internal::CaptureStderr();
  llmLoud("kv read: dispatch 0 failed during warm-up");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "LLM test set: kv read: dispatch 0 failed during warm-up\n"
            "kv read: dispatch 0 failed during warm-up\n");

  // The saved value is put back so that later tests in the process see the environment as it was.
  if (restore) {
    setenv("ZR_DEV", restore->c_str(), 1);
  } else {
    unsetenv("ZR_DEV");
  }
}

}  // namespace
}  // namespace ostvale::llm
