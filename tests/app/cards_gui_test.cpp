/*
 * Renders each result card and the preview card offscreen at the widths of the window's panes,
 * then checks their heights and pixels. Most tests render a card before and after its inputs or
 * state change and compare the two images' heights, so a card keeps its shape as sections arrive.
 * Every image also goes to keepImage for looking at. One test lays cards out in a real column to
 * compare each card's height with naturalHeight, and the last draws a presented frame through a
 * live view.
 */
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "app/live_preview.h"
#include "app/palette.h"
#include "app/preview_card.h"
#include "app/result_cards.h"
#include "tests/app/gui_support.h"
#include "tests/app/preview_support.h"
#include "tests/app/sample_sections.h"

namespace ostvale::app {
namespace {

using testing::keepImage;
using testing::near;
using testing::renderAt;

// The widths the window gives its two panes.
constexpr int kLeftPane = 650;
constexpr int kRightPane = 616;

class CardsTest : public ::testing::Test {
 protected:
  // gtest runs this once before the suite's first test, since the Qt application must exist before
  // any widget is built.
  static void SetUpTestSuite() { testing::guiApplication(); }
};

TEST_F(CardsTest, ResultCardsKeepTheirShapeAsSectionsArrive) {
  MetricsCard metrics;
  const QImage metricsBefore = renderAt(metrics, kLeftPane);
  metrics.setInputs(testing::sampleCpu(), testing::sampleGpu());
  const QImage metricsAfter = renderAt(metrics, kLeftPane);
  // An empty card already reserves the height it needs once its sections are filled.
  EXPECT_EQ(metricsBefore.height(), metricsAfter.height());

  FpsCard fps;
  const QImage fpsBefore = renderAt(fps, kLeftPane);
  fps.setInputs(testing::sampleFps());
  const QImage fpsAfter = renderAt(fps, kLeftPane);
  EXPECT_EQ(fpsBefore.height(), fpsAfter.height());

  MemoryCard memory;
  const QImage memoryBefore = renderAt(memory, kLeftPane);
  memory.setInputs(testing::sampleMemory(), testing::sampleDisk());
  const QImage memoryAfter = renderAt(memory, kLeftPane);
  EXPECT_EQ(memoryBefore.height(), memoryAfter.height());

  keepImage(metricsBefore, "metrics_card_before");
  keepImage(metricsAfter, "metrics_card");
  keepImage(fpsBefore, "fps_card_before");
  keepImage(fpsAfter, "fps_card");
  keepImage(memoryBefore, "memory_card_before");
  keepImage(memoryAfter, "memory_card");
}

TEST_F(CardsTest, LlmCardShowsRatesOrItsPrompt) {
  LlmCard card;
  const QImage prompt = renderAt(card, kLeftPane);
  // GPU input without LLM results gives the estimates layout rendered next.
  card.setInputs(testing::sampleGpu(), std::nullopt);
  const QImage estimates = renderAt(card, kLeftPane);
  llm::LlmResults modelled;
  modelled.llmPrefillToks = 412.5;
  modelled.llmDecodeToks8B = 54.6;
  card.setInputs(testing::sampleGpu(), modelled);
  const QImage modelledImage = renderAt(card, kLeftPane);
  // The prompt shown before any input is shorter than the estimates. Modelled rates then replace
  // the estimates without changing the card's height.
  EXPECT_LT(prompt.height(), estimates.height());
  EXPECT_EQ(estimates.height(), modelledImage.height());
  keepImage(prompt, "llm_card_prompt");
  keepImage(estimates, "llm_card_estimates");
  keepImage(modelledImage, "llm_card_modelled");
}

TEST_F(CardsTest, CardsInAColumnGetTheHeightOfTheirWrappedTexts) {
  QWidget pane;
  auto* column = new QVBoxLayout(&pane);
  // Zero margins make the pane's width the cards' width, so naturalHeight(width) can be compared
  // with the card's height directly.
  column->setContentsMargins(0, 0, 0, 0);
  auto* preview = new PreviewCard;
  auto* memory = new MemoryCard;
  column->addWidget(preview);
  column->addWidget(memory);
  // The stretch takes the surplus of the 2000-high pane, so each card is given only its own
  // height.
  column->addStretch();
  preview->setState({true, core::BenchPhase::gpuFPS, false, std::nullopt});
  pane.show();
  // Narrow enough that the footnotes wrap.
  for (int width : {kRightPane, 900, 300}) {
    pane.resize(width, 2000);
    // Lets the layout handle the resize before any height is read.
    QApplication::processEvents();
    EXPECT_EQ(preview->height(), preview->naturalHeight(width)) << width;
    EXPECT_EQ(memory->height(), memory->naturalHeight(width)) << width;
    // The panel keeps 16:9 of the card's width less 32. At 616 that is 584 × 9 / 16 = 328.5,
    // rounded to 329.
    EXPECT_EQ(preview->panel()->height(), std::lround((width - 32) * 9 / 16.0)) << width;
  }
  EXPECT_GT(memory->height(), memory->sizeHint().height()) << "the footnote took two lines at 300";
}

// The caption under the panel may take another line in some states; the
// window's taller left pane absorbs that, so only the panel must keep its
// size. (Faded, its background is too close to the card's to tell apart: the
// fading is checked over a live view below.)
TEST_F(CardsTest, PreviewPanelKeepsItsSizeInEveryState) {
  // The default state is the waiting one.
  const PreviewCardState waiting{};
  const PreviewCardState warmingUp{true, core::BenchPhase::gpuFP32, false, std::nullopt};
  const PreviewCardState rendering{true, core::BenchPhase::gpuFPS, false,
                                   PreviewFrameInfo{"RT Reflections", "4K", std::nullopt}};
  const PreviewCardState finished{false, core::BenchPhase::finished, true, std::nullopt};

  PreviewCard card;
  for (const auto& [state, name] : {std::pair{waiting, "waiting"},
                                    {warmingUp, "warming_up"},
                                    {rendering, "rendering"},
                                    {finished, "finished"}}) {
    card.setState(state);
    const QImage image = renderAt(card, kRightPane);
    keepImage(image, std::string("preview_card_") + name);
    // In every state the panel stays 32 narrower than the card, whatever the caption does.
    EXPECT_EQ(card.panel()->width(), kRightPane - 32) << name;
    EXPECT_EQ(card.panel()->height(), 329) << name << ": 16:9 of 584";
  }
}

TEST_F(CardsTest, LiveViewFillsThePanelUnderItsRoundedCorners) {
  PreviewCard card;
  PreviewPresenter presenter;
  // The card takes the view as its panel's content, and the presenter forwards frames to that
  // view.
  card.setLiveView(new PreviewPixelView(&presenter));
  // Without a GPU surface (this platform has none) the view paints the frame.
  presenter.present(testing::solidFrame("red", Qt::red));
  card.setState(
      {true, core::BenchPhase::gpuFPS, false, PreviewFrameInfo{"Instancing", "1080p", 60.04}});
  QImage image = renderAt(card, kRightPane);
  keepImage(image, "preview_card_live");
  const QRect panel = card.panel()->geometry();
  // The centre shows the frame, while the panel's top-left pixel lies outside the rounded clip.
  EXPECT_EQ(image.pixelColor(panel.center()), QColor(Qt::red));
  EXPECT_NE(image.pixelColor(panel.topLeft()), QColor(Qt::red)) << "the corner is cut round";

  // The sustained phase fades the panel, so the same frame comes out dimmer when drawn again.
  card.setState(
      {true, core::BenchPhase::sustained, false, PreviewFrameInfo{"Instancing", "1080p", 60.04}});
  image = renderAt(card, kRightPane);
  // A point inset 24 from the corner lies within the rounded panel, where the faded frame shows.
  const QColor faded = image.pixelColor(panel.topLeft() + QPoint(24, 24));
  EXPECT_GT(faded.red(), 60);
  EXPECT_LT(faded.red(), 140) << "drawn at 0.38 opacity";
}

}  // namespace
}  // namespace ostvale::app
