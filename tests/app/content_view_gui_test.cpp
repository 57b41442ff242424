/*
 * Drives ContentView over a BenchModel built on a fake benchmark, service and recorder, then
 * checks its layout, repaints and buttons as runs start and finish. Through the fixture's shared
 * fakes a test holds a run open with hold(), ends it with release(), and reads what the model
 * opened or printed from the recorder. While they live, QtMessages and WidgetActivity record what
 * Qt logged and which widgets painted or laid out, so a test can make assertions about a single
 * change. Each test that starts a run waits for it to stop.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <set>

#include "app/bench_model.h"
#include "app/buttons.h"
#include "app/content_view.h"
#include "app/live_preview.h"
#include "app/phase_bar.h"
#include "app/preview_card.h"
#include "app/result_cards.h"
#include "tests/app/gui_support.h"
#include "tests/app/model_fakes.h"

namespace ostvale::app {
namespace {

using core::BenchPhase;
using core::BenchProgress;
using core::BenchResultUpdate;
using testing::FakeBenchmark;
using testing::FakeService;
using testing::Recorder;
using testing::waitUntil;

class ContentViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::guiApplication(); }

  // With readMachine set, the machine description arrives on its own, as the tests waiting on
  // machine() show. Otherwise the tests call setMachine.
  std::unique_ptr<BenchModel> makeModel(bool readMachine,
                                        std::vector<std::string> arguments = {"ostvale"}) {
    return std::make_unique<BenchModel>(
        testing::fakeEnvironment(benchmark_, service_, true, recorder_, std::move(arguments)),
        readMachine);
  }

  // The window on screen, laid out after the model's last change.
  static void settle(ContentView& view) {
    view.show();
    // Spins the event loop briefly so that pending layout and paint events run.
    testing::spin(20);
  }

  std::shared_ptr<FakeBenchmark> benchmark_ = std::make_shared<FakeBenchmark>();
  std::shared_ptr<FakeService> service_ = std::make_shared<FakeService>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// What Qt said while it was installed (warnings and worse).
class QtMessages {
 public:
  QtMessages() {
    // The handler is a capture-less lambda, so it reaches the instance through the static pointer.
    // Only one QtMessages may be alive at a time.
    current = this;
    previous_ = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
          // Debug and info messages are left out.
          if (type != QtDebugMsg && type != QtInfoMsg)
            current->lines.push_back(message.toStdString());
        });
  }
  ~QtMessages() {
    // The previous handler is restored before current is cleared, so the lambda is never called
    // with a null pointer.
    qInstallMessageHandler(previous_);
    current = nullptr;
  }

  std::vector<std::string> lines;

 private:
  static inline QtMessages* current = nullptr;
  QtMessageHandler previous_;
};

// Every widget that was painted or asked to lay itself out again while it
// was installed.
class WidgetActivity : public QObject {
 public:
  // An application-wide filter sees the events of every object.
  WidgetActivity() { qApp->installEventFilter(this); }
  ~WidgetActivity() override { qApp->removeEventFilter(this); }

  std::set<const QObject*> painted, laidOut;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.insert(receiver);
    if (event->type() == QEvent::LayoutRequest) laidOut.insert(receiver);
    // Returning false lets every event go on to its receiver.
    return false;
  }
};

// Inside one of `parts`, or behind one (no part paints an opaque
// background, so the widgets behind a part repaint with it).
bool withinOrBehind(const QObject* widget, const std::vector<const QWidget*>& parts) {
  for (const QWidget* part : parts) {
    // True when the widget is the part itself or lies inside it.
    for (const QObject* w = widget; w; w = w->parent())
      if (w == part) return true;
    // True when the part lies inside the widget, that is, when the widget is behind the part.
    for (const QObject* w = part; w; w = w->parent())
      if (w == widget) return true;
  }
  return false;
}

LivePreview previewFrame(uint8_t level, double fps) {
  auto image = std::make_shared<render::PreviewImage>();
  image->width = render::FPSPreview::width;
  image->height = render::FPSPreview::height;
  // Four bytes per pixel, every one set to level (alpha included), so the frame is a single grey.
  image->bgra.assign(size_t{image->width} * image->height * 4, level);
  return {image, "Instancing", "1080p", 10, fps};
}

TEST_F(ContentViewTest, WindowIsAsLargeAsItsContentInEveryState) {
  QtMessages messages;
  auto model = makeModel(true);
  ContentView view(*model);
  settle(view);
  // With readMachine set, the start card waits for the machine description to arrive.
  ASSERT_TRUE(waitUntil([&] { return model->machine().has_value(); }));
  settle(view);
  EXPECT_TRUE(view.startCard().isVisible());
  EXPECT_FALSE(view.metricsCard().isVisible());
  // The window's width is fixed and its height follows its content.
  EXPECT_EQ(view.size(), QSize(1320, view.naturalHeight()));
  EXPECT_EQ(view.startCard().width(), 650);
  const int waitingHeight = view.height();

  // Holding the fake benchmark keeps the run going so the running layout can be checked.
  benchmark_->hold();
  model->start();
  settle(view);
  EXPECT_FALSE(view.startCard().isVisible());
  EXPECT_TRUE(view.metricsCard().isVisible());
  EXPECT_EQ(view.size(), QSize(1320, view.naturalHeight()));
  // The running layout's height differs from the waiting one's.
  EXPECT_NE(view.height(), waitingHeight);
  EXPECT_EQ(view.metricsCard().height(), view.metricsCard().naturalHeight(650));
  EXPECT_EQ(view.previewCard().width(), 616);
  EXPECT_TRUE(view.phaseBar().isVisible());
  benchmark_->release();
  ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
  settle(view);
  EXPECT_EQ(view.size(), QSize(1320, view.naturalHeight()));
  // Not even where the platform cannot hold a window to its size (Qt's
  // offscreen platform warns at every size hint given to a window shown).
  EXPECT_EQ(messages.lines, std::vector<std::string>{}) << "Qt had nothing to complain about";
}

TEST_F(ContentViewTest, AChangeRepaintsOnlyThePartsItChanges) {
  auto model = makeModel(false);
  model->setMachine(testing::sampleMachine());
  ContentView view(*model);
  benchmark_->hold();
  model->start();
  // The run is put in the frame-rate phase with a preview, so the preview card and phase bar are
  // already showing before any change is measured.
  model->apply(BenchProgress(BenchPhase::gpuFPS, 0.2));
  model->showPreview(previewFrame(40, 60));
  settle(view);
  testing::spin(400);  // the bar's slide ends

  struct Case {
    const char* change;
    std::function<void()> make;
    const QWidget* part;  // the part whose content changes, if any
    bool resizes;         // the change can alter a part's size
  };
  // A preview frame changes nothing outside the preview card. Progress moves only the phase bar,
  // and setPreviewWanted changes nothing shown. The CPU section fills the metrics card and may
  // resize it.
  const Case cases[] = {
      {"a preview frame", [&] { model->showPreview(previewFrame(200, 61)); }, nullptr, false},
      {"the bar moving", [&] { model->apply(BenchProgress(BenchPhase::gpuFPS, 0.6)); },
       &view.phaseBar(), false},
      {"a change the window does not show", [&] { model->setPreviewWanted(true); }, nullptr, false},
      {"the CPU section arriving",
       [&] {
         model->apply(
             BenchProgress(BenchPhase::gpuFPS, 0.6, BenchResultUpdate{testing::sampleCpu()}));
       },
       &view.metricsCard(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The preview card follows every change itself; what it repaints is its
    // own affair.
    std::vector<const QWidget*> parts{&view.previewCard()};
    if (c.part) parts.push_back(c.part);
    // Installed after the setup so it records only what the change itself causes.
    WidgetActivity activity;
    c.make();
    testing::spin(400);
    if (c.part) {
      EXPECT_TRUE(activity.painted.count(c.part)) << "the changed part repaints";
    }
    for (const QObject* widget : activity.painted)
      EXPECT_TRUE(withinOrBehind(widget, parts)) << "repainted: " << typeid(*widget).name();
    // A change that may resize a part can lay out its neighbours, so for such a change only the
    // repaints are checked.
    if (c.resizes) continue;
    for (const QObject* widget : activity.laidOut)
      EXPECT_TRUE(withinOrBehind(widget, parts)) << "laid out: " << typeid(*widget).name();
  }
  benchmark_->release();
  ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
}

TEST_F(ContentViewTest, RunStartsFromTheButtonOrCommandROnceTheMachineIsKnown) {
  auto model = makeModel(false);
  ContentView view(*model);
  settle(view);
  // Key clicks reach the window's shortcut only while the window is active.
  view.activateWindow();
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(waitUntil([&] { return view.isActiveWindow(); }));

  // Without a machine the button is disabled, and neither the click nor Ctrl+R starts a run.
  EXPECT_TRUE(view.runButton().buttonDisabled());
  QTest::mouseClick(&view.runButton(), Qt::LeftButton);
  QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
  testing::spin(20);
  EXPECT_FALSE(model->isRunning()) << "no run before the machine is known";

  model->setMachine(testing::sampleMachine());
  settle(view);
  EXPECT_FALSE(view.runButton().buttonDisabled());
  benchmark_->hold();
  // Ctrl+R starts the run at once, as the check on the next line shows.
  QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(model->isRunning());
  settle(view);
  // While the run lasts, the button shows Measuring… and stays disabled.
  EXPECT_EQ(view.runButton().title(), "Measuring\u2026");
  EXPECT_TRUE(view.runButton().buttonDisabled());
  benchmark_->release();
  ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
  settle(view);
  // This run is not held, so it finishes on its own, and runs counts both.
  QTest::mouseClick(&view.runButton(), Qt::LeftButton);
  EXPECT_TRUE(model->isRunning()) << "the button starts the next run";
  ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
  EXPECT_EQ(benchmark_->runs, 2);
}

TEST_F(ContentViewTest, AutorunStartsWhenShownWithoutResults) {
  auto model = makeModel(false, {"ostvale", "--autorun"});
  ContentView view(*model);
  // Construction alone does not start the autorun; showing the window does, at once.
  EXPECT_FALSE(model->isRunning());
  view.show();
  EXPECT_TRUE(model->isRunning()) << "before the machine description has arrived";
  ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));

  auto shown = makeModel(false, {"ostvale", "--autorun"});
  // A model that already has results does not autorun when it is shown.
  shown->setResults(testing::sampleResults());
  ContentView second(*shown);
  second.show();
  EXPECT_FALSE(shown->isRunning()) << "results are already shown";
}

TEST_F(ContentViewTest, ViewResultsOpensTheLastUploadedRun) {
  // The fake service answers every upload with this receipt, whose last field is the run page's
  // path.
  service_->sendAnswer = upload::UploadReceipt{"run-1", "", "/runs/run-1"};
  auto model = makeModel(true);
  ContentView view(*model);
  settle(view);
  ASSERT_TRUE(waitUntil([&] { return model->machine().has_value(); }));
  EXPECT_TRUE(view.viewResultsButton().buttonDisabled());

  model->start();
  ASSERT_TRUE(waitUntil([&] { return model->upload().kind == UploadPhase::Kind::sent; }));
  settle(view);
  ASSERT_EQ(recorder_->opened.size(), 1u) << "the page opens after the upload";
  EXPECT_FALSE(view.viewResultsButton().buttonDisabled());
  QTest::mouseClick(&view.viewResultsButton(), Qt::LeftButton);
  // The button opens the same page again, and the full URL ends in the receipt's path.
  ASSERT_EQ(recorder_->opened.size(), 2u);
  EXPECT_EQ(recorder_->opened[1].toEncoded().toStdString(), "https://results.test/runs/run-1");
}

}  // namespace
}  // namespace ostvale::app
