/*
 * Checks the functions that turn window state into display text: headerContent, controlsContent,
 * startCardContent, footerContent, cardSections and the card builders given sampleImageResults.
 * The helpers waiting, running and finished build WindowState values in layers, with running and
 * finished both starting from waiting, so each case changes only the fields its state needs.
 * Table-driven tests compare the result field by field under SCOPED_TRACE, so a failure names both
 * the case and the field.
 */
#include "app/window_texts.h"

#include <gtest/gtest.h>

#include "app/card_texts.h"
#include "app/window_image.h"
#include "tests/app/sample_sections.h"

namespace ostvale::app {
namespace {

using core::BenchPhase;
using Kind = UploadPhase::Kind;

TEST(WindowTexts, HeaderShowsTheMachineOnceRead) {
  EXPECT_EQ(headerContent(std::nullopt).chip, std::nullopt);
  EXPECT_EQ(headerContent(std::nullopt).machineLine, "Reading machine information\u2026");

  struct Case {
    int64_t perfCores, effCores;
    std::string gpuCores, os, line;
  };
  // Only the core split, GPU core count and OS name vary from sampleMachine. The P + E split and
  // the GPU item appear only in the second case, where both are set. Items are joined by a middle
  // dot padded with two spaces, and an empty OS name reads as Linux.
  const Case cases[] = {
      // No performance cores and no GPU core count: three items.
      {0, 0, "", "Debian GNU/Linux 12 (bookworm)",
       "Debian GNU/Linux 12 (bookworm)  \u00b7  8 cores  \u00b7  16 GB unified"},
      {6, 2, "24", "Debian GNU/Linux 12 (bookworm)",
       "Debian GNU/Linux 12 (bookworm)  \u00b7  8 cores (6P + 2E)  \u00b7  24-core GPU  \u00b7  16 "
       "GB unified"},
      {0, 0, "", "", "Linux  \u00b7  8 cores  \u00b7  16 GB unified"},
  };
  for (const Case& c : cases) {
    core::MachineInfo m = testing::sampleMachine();
    m.perfCores = c.perfCores;
    m.effCores = c.effCores;
    m.gpuCores = c.gpuCores;
    m.macOS = c.os;
    const HeaderContent header = headerContent(m);
    EXPECT_EQ(header.chip, "Test CPU");
    EXPECT_EQ(header.machineLine, c.line);
  }
}

// Passing false leaves machine unset, the state while machine information is still being read,
// which the first controls case expects to disable the run button.
WindowState waiting(bool withMachine = true) {
  WindowState s;
  if (withMachine) s.machine = testing::sampleMachine();
  s.serviceHost = "results.example.org";
  return s;
}

WindowState running(BenchPhase phase, double progress) {
  WindowState s = waiting();
  s.isRunning = true;
  s.phase = phase;
  s.progress = progress;
  return s;
}

// isRunning keeps its default; runSeconds 15.24 appears as ran in 15.2 s, rounded to one decimal,
// and progress 1 fills the bar value.
WindowState finished(UploadPhase upload) {
  WindowState s = waiting();
  s.phase = BenchPhase::finished;
  s.runSeconds = 15.24;
  s.upload = std::move(upload);
  s.progress = 1;
  return s;
}

TEST(WindowTexts, ControlsFollowTheRunAndTheUpload) {
  struct Case {
    const char* name;
    WindowState state;
    ControlsContent expected;
  };
  constexpr auto faint = TextColour::textFaint;
  constexpr auto muted = TextColour::textMuted;
  const std::string about = "About 5 minutes. Close heavy apps for the cleanest numbers.";
  // Each expected ControlsContent lists, in the order the loop compares them: title, disabled,
  // caption and its colour, status and its colour, whether the bar shows, and bar progress. Across
  // the rows the run button is disabled only while reading the machine or running, the bar shows
  // only while running or sending, and accent is the status colour only after a sent upload.
  const Case cases[] = {
      {"reading the machine",
       waiting(false),
       {"Run benchmark", true, about, faint, std::nullopt, muted, false, 0}},
      {"waiting", waiting(), {"Run benchmark", false, about, faint, std::nullopt, muted, false, 0}},
      {"running",
       running(BenchPhase::gpuFP32, 0.25),
       {"Measuring\u2026", true, "Measuring GPU FP32\u2026", TextColour::textBody,
        "Step: Measuring GPU FP32\u2026", muted, true, 0.25}},
      {"idle",
       finished(UploadPhase::idle()),
       {"Run benchmark", false, "ran in 15.2 s", faint, "Run complete.", muted, false, 1}},
      {"disabled",
       finished(UploadPhase::disabled()),
       {"Run benchmark", false, "ran in 15.2 s", faint, "Uploads are disabled in this build.",
        muted, false, 1}},
      {"sending",
       finished(UploadPhase::sending()),
       {"Run benchmark", false, "ran in 15.2 s", faint,
        "Step: uploading the result to results.example.org\u2026", muted, true, 1}},
      {"sent",
       finished(UploadPhase::sent("run-1")),
       {"Run benchmark", false, "ran in 15.2 s", faint, "Upload complete. Run run-1 is live.",
        TextColour::accent, false, 1}},
      {"failed",
       finished(UploadPhase::failed("The server answered 500. Try again in a minute.")),
       {"Run benchmark", false, "ran in 15.2 s", faint,
        "Upload failed: The server answered 500. Try again in a minute.", TextColour::uploadFailed,
        false, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlsContent got = controlsContent(c.state);
    EXPECT_EQ(got.runTitle, c.expected.runTitle);
    EXPECT_EQ(got.runDisabled, c.expected.runDisabled);
    EXPECT_EQ(got.caption, c.expected.caption);
    EXPECT_EQ(got.captionColour, c.expected.captionColour);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.statusColour, c.expected.statusColour);
    EXPECT_EQ(got.showsBar, c.expected.showsBar);
    EXPECT_EQ(got.barProgress, c.expected.barProgress);
  }
  // A run started while uploads are disabled still reads as a step, muted.
  WindowState disabledRun = running(BenchPhase::disk, 0.2);
  disabledRun.upload = UploadPhase::disabled();
  EXPECT_EQ(controlsContent(disabledRun).status, "Step: Measuring disk throughput\u2026");
  EXPECT_EQ(controlsContent(disabledRun).statusColour, TextColour::textMuted);
}

TEST(WindowTexts, StartCardSaysWhatAnUploadContains) {
  WindowState s = waiting();
  StartCardContent card = startCardContent(s);
  EXPECT_EQ(card.caption, "BEFORE YOU START");
  EXPECT_EQ(card.consent, "Uploads are disabled in this build.");
  ASSERT_TRUE(card.rows.has_value());
  // Twelve rows, the first naming the chip with the total core count of sampleMachine.
  EXPECT_EQ(card.rows->size(), 12u);
  EXPECT_EQ(card.rows->front(),
            (std::pair<std::string, std::string>{"Machine", "Test CPU, 8 cores"}));
  EXPECT_EQ(card.footnote,
            "The run and its hardware list go to a public, unlisted results.example.org run page. "
            "No serial number, hostname, file names or password is sent. A one-way machine hash "
            "links repeat runs and is never shown on the page.");

  // Two changes at once: configured uploads switch the consent to the opt-in wording, and without
  // a machine there are no rows to list.
  s.uploadsConfigured = true;
  s.machine.reset();
  card = startCardContent(s);
  EXPECT_EQ(card.consent,
            "Starting a Ostvale Benchmark run uploads these results automatically. Starting the "
            "run is your informed opt-in.");
  EXPECT_FALSE(card.rows.has_value()) << "the machine is still being read";
}

TEST(WindowTexts, FooterOpensOnlyAnUploadedRun) {
  WindowState s = finished(UploadPhase::idle());
  FooterContent footer = footerContent(s);
  // Only hasUploadedRun enables the button; the caption follows it as well.
  EXPECT_TRUE(footer.buttonDisabled);
  EXPECT_EQ(footer.caption, "No uploaded run yet.");
  EXPECT_EQ(footer.buttonTitle, "View Results");
  EXPECT_EQ(footer.buttonImage, "arrow.up.right.square");
  s.hasUploadedRun = true;
  footer = footerContent(s);
  EXPECT_FALSE(footer.buttonDisabled);
  EXPECT_EQ(footer.caption, "Opens your latest uploaded run page.");
}

TEST(WindowTexts, CardsShowFinalSectionsElseTheRunsOwn) {
  core::BenchPartialResults partial;
  partial.cpu = testing::sampleCpu();
  partial.gpu = testing::sampleGpu();
  partial.fps = testing::sampleFps();
  // With no final record every section comes from the partial one, so only the three sections
  // filled there are present.
  CardSections during = cardSections(std::nullopt, partial);
  EXPECT_TRUE(during.cpu && during.gpu && during.fps);
  EXPECT_FALSE(during.memory || during.disk || during.llm);

  core::BenchResults results;
  results.cpu.singleRate = 1;
  results.llm = llm::LlmResults{};
  // This final record has only cpu and llm filled, and both come from it. memory is present once a
  // final record exists, although neither record sets it, and gpu falls back to the partial
  // record.
  CardSections after = cardSections(results, partial);
  EXPECT_EQ(after.cpu->singleRate, 1) << "the final record wins";
  EXPECT_TRUE(after.memory.has_value());
  EXPECT_EQ(after.gpu->deviceName, "Sample GPU") << "absent from the final record: the run's own";
  EXPECT_TRUE(after.llm.has_value());
}

// The sample run of the window image gives the figures it is meant to show.
TEST(WindowImageSample, ShowsItsFigures) {
  const core::BenchResults r = sampleImageResults();
  std::vector<std::string> values, details;
  // detail is optional, so absent ones become empty strings and details keeps the same indices as
  // values, six rows here.
  for (const MetricRowContent& row : metricsCardRows(r.cpu, r.gpu)) {
    values.push_back(row.value);
    details.push_back(row.detail.value_or(""));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"457.9", "3912", "6275", "7005", "6812", "375"}));
  EXPECT_EQ(details[1], "10 threads \u00b7 8.54x \u00b7 85% of perfect scaling");
  EXPECT_EQ(details[5], "peak 377 \u00b7 sample spread 1% \u00b7 this is what caps token rate");

  const FpsCardContent fps = fpsCardContent(r.fps);
  // One row per scene, each cell giving its value followed by its 1% low with a 1% prefix; the
  // last two scenes have N/A throughout.
  const std::vector<std::vector<std::string>> grid = {
      {"148", "1% 131", "71", "1% 64", "32", "1% 28"},
      {"64", "1% 58", "30", "1% 27", "14", "1% 12"},
      {"93", "1% 81", "45", "1% 38", "20", "1% 17"},
      {"122", "1% 109", "55", "1% 48", "25", "1% 22"},
      {"N/A", "1% N/A", "N/A", "1% N/A", "N/A", "1% N/A"},
      {"N/A", "1% N/A", "N/A", "1% N/A", "N/A", "1% N/A"},
  };
  for (size_t row = 0; row < grid.size(); ++row) {
    std::vector<std::string> cells;
    for (const FpsCell& cell : fps.rows[row].cells) {
      cells.push_back(cell.value);
      cells.push_back(cell.low);
    }
    EXPECT_EQ(cells, grid[row]) << fps.rows[row].scene;
  }
  const LlmCardContent llm = llmCardContent(r.gpu, r.llm);
  std::vector<std::string> rates;
  for (const LlmRateColumn& column : llm.columns) rates.push_back(column.value);
  // Each LLM column shows an approximate rate: a tilde before a whole number of tokens per second.
  EXPECT_EQ(rates, (std::vector<std::string>{"~60 tok/s", "~16 tok/s", "~15 tok/s", "~7 tok/s"}));
  EXPECT_EQ(headerContent(sampleImageMachine()).machineLine,
            "Debian GNU/Linux 12 (bookworm)  \u00b7  10 cores (8P + 2E)  \u00b7  24-core GPU  "
            "\u00b7  64 GB unified");
}

}  // namespace
}  // namespace ostvale::app
