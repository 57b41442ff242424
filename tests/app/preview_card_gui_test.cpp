#include <gtest/gtest.h>

#include <QApplication>
#include <map>

#include "app/live_preview.h"
#include "app/preview_card.h"
#include "tests/app/gui_support.h"
#include "tests/app/model_fakes.h"

namespace ostvale::app {
namespace {

// Counts the paint events widgets receive while it exists.
class PaintCounter : public QObject {
 public:
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }

  // Paints of `root` and the widgets inside it.
  int in(const QWidget* root) const {
    int count = 0;
    for (const auto& [object, paints] : counts_) {
      const auto* widget = qobject_cast<const QWidget*>(object);
      if (widget && (widget == root || root->isAncestorOf(widget))) count += paints;
    }
    return count;
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++counts_[object];
    return false;
  }

 private:
  std::map<const QObject*, int> counts_;
};

// The window sets the card's state on every change of the model, each
// preview frame included.
TEST(PreviewCard, RepaintsOnlyWhatChanged) {
  testing::guiApplication();
  PreviewCard card;
  PreviewPresenter presenter;
  card.setLiveView(new PreviewPixelView(&presenter));
  const PreviewFrameInfo frame{"Instancing", "1080p", 60.0};
  card.setState({true, core::BenchPhase::gpuFPS, false, frame});
  card.resize(616, card.naturalHeight(616));
  card.show();
  testing::spin(50);

  PaintCounter paints;
  card.setState({true, core::BenchPhase::gpuFPS, false, frame});
  testing::spin(50);
  EXPECT_EQ(paints.in(&card), 0) << "nothing changed";

  PreviewFrameInfo faster = frame;
  faster.measuredFPS = 61.5;
  card.setState({true, core::BenchPhase::gpuFPS, false, faster});
  testing::spin(50);
  EXPECT_GT(paints.in(&card), 0) << "the rate changed";
  EXPECT_EQ(paints.in(card.panel()), 0) << "the panel under it did not";
}

}  // namespace
}  // namespace ostvale::app
