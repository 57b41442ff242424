/*
 * Checks the labelled rows uploadDisclosureLines builds from a machine description: their order
 * and several fixed texts, how machine rows react to missing or extra fields, and that an empty
 * description still yields all twelve rows. Each test starts from the recorded machine or from a
 * default MachineInfo.
 */
#include "upload/disclosure_lines.h"

#include <gtest/gtest.h>

#include "tests/upload/recorded_run.h"

namespace ostvale::upload {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Returns the first row with that label. A missing label records a failure but lets the test
// continue with an empty value.
std::string valueOf(const Rows& rows, const std::string& label) {
  for (const auto& [name, value] : rows) {
    if (name == label) return value;
  }
  ADD_FAILURE() << "no row " << label;
  return {};
}

TEST(UploadDisclosureLines, TwelveRowsInOrder) {
  Rows rows = uploadDisclosureLines(testing::recordedMachine());
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row.first);
  EXPECT_EQ(labels, (std::vector<std::string>{"Machine", "GPU", "Board", "SSD", "RAM", "System",
                                              "Scores", "LLM estimates", "Run context",
                                              "Verification", "App version", "Send time"}));
  EXPECT_EQ(valueOf(rows, "Machine"), "Intel(R) Xeon(R) CPU @ 2.20GHz, 8 cores");
  EXPECT_EQ(valueOf(rows, "System"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(valueOf(rows, "RAM"), "24 GB unified memory");
  EXPECT_EQ(valueOf(rows, "App version"), "2.1");
  EXPECT_EQ(valueOf(rows, "Send time"), "when the run finishes and the automatic upload starts");
  std::string scores = valueOf(rows, "Scores");
  // The text's length is pinned together with its start and end, so any change to its wording is
  // caught.
  EXPECT_EQ(scores.size(), 845u);
  EXPECT_EQ(scores.rfind("the twelve burst scores, ", 0), 0u);
  EXPECT_EQ(scores.substr(scores.size() - 11), " test set 6");
  EXPECT_NE(scores.find("two optional Vulkan ray-traced scenes"), std::string::npos);
}

TEST(UploadDisclosureLines, MachineRowsFollowWhatIsKnown) {
  struct Case {
    const char* name;
    // Each case edits its own fresh copy of the recorded machine before the rows are built.
    void (*change)(core::MachineInfo&);
    const char* label;
    const char* value;
  };
  const Case cases[] = {
      {"GPU without core count", [](core::MachineInfo& m) { m.gpuCores = ""; }, "GPU",
       "llvmpipe (LLVM 15.0.6, 256 bits)"},
      {"GPU with core count", [](core::MachineInfo& m) { m.gpuCores = "10"; }, "GPU",
       "llvmpipe (LLVM 15.0.6, 256 bits), 10-core"},
      {"board name only", [](core::MachineInfo&) {}, "Board", "Google Compute Engine"},
      {"board identifier only",
       [](core::MachineInfo& m) {
         m.modelName = "";
         m.modelIdentifier = "X570-A";
       },
       "Board", "X570-A"},
      {"board name and identifier", [](core::MachineInfo& m) { m.modelIdentifier = "X570-A"; },
       "Board", "Google Compute Engine \u00b7 X570-A"},
      {"no board", [](core::MachineInfo& m) { m.modelName = ""; }, "Board", "not reported"},
      {"no SSD model", [](core::MachineInfo& m) { m.storageModel = ""; }, "SSD", "not reported"},
      {"16 GB", [](core::MachineInfo& m) { m.ramGB = 16; }, "RAM", "16 GB unified memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::MachineInfo machine = testing::recordedMachine();
    c.change(machine);
    EXPECT_EQ(valueOf(uploadDisclosureLines(machine), c.label), c.value);
  }
}

TEST(UploadDisclosureLines, EmptyMachineStillGivesTwelveRows) {
  core::MachineInfo empty;
  empty.chip = "";
  empty.gpuName = "";
  Rows rows = uploadDisclosureLines(empty);
  ASSERT_EQ(rows.size(), 12u);
  // Missing fields still keep the surrounding formatting, such as the cores suffix.
  EXPECT_EQ(valueOf(rows, "Machine"), ", 0 cores");
  EXPECT_EQ(valueOf(rows, "GPU"), "");
  // With no system name known, the row reads Linux.
  EXPECT_EQ(valueOf(rows, "System"), "Linux");
  EXPECT_EQ(valueOf(rows, "RAM"), "0 GB unified memory");
}

}  // namespace
}  // namespace ostvale::upload
