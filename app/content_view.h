#pragma once

#include <QWidget>

#include "app/window_texts.h"

namespace ostvale::app {

class BenchModel;
class FpsCard;
class LlmCard;
class MemoryCard;
class MetricsCard;
class PhaseBar;
class PreviewCard;
class PrimaryButton;
class SecondaryButton;
class TextBlock;

// The content of the one window: a header with the title and the machine,
// then the run controls over the start card (before the first run) or the
// four result cards, beside the live preview card, and a footer that opens
// the last uploaded run's page. Everything shown is read from the model,
// after each of its changes; the content changes the model only by starting
// a run and by opening the run page. As a window it keeps its width and
// takes the height of its content.
class ContentView : public QWidget {
 public:
  static constexpr int kWidth = 1320;

  explicit ContentView(BenchModel& model, QWidget* parent = nullptr);

  // Re-reads the model now; after a change of the model this happens by
  // itself once the event loop turns. Only the parts whose content changed
  // repaint, and the window takes a new height only when one of them asks
  // for another size.
  void refresh();
  // The content's height at the window's width, every part measured afresh.
  int naturalHeight() const;

  // For tests: the parts whose state the model decides.
  PrimaryButton& runButton() const { return *runButton_; }
  SecondaryButton& viewResultsButton() const { return *viewResults_; }
  PhaseBar& phaseBar() const { return *phaseBar_; }
  const QWidget& startCard() const;
  const MetricsCard& metricsCard() const { return *metrics_; }
  PreviewCard& previewCard() const { return *preview_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class TitleRow;
  class StartCard;
  QWidget* makeHeader();
  QWidget* makeControls();
  QWidget* makeFooter();
  void scheduleRefresh();
  // Shows the model's state in every part; true when a part's size may have
  // changed.
  bool showModel();
  void fitWindow(int height);
  void startIfAllowed();

  BenchModel& model_;
  bool refreshScheduled_ = false;
  bool holdsSize_ = true;  // the platform keeps a window to its size hints

  TextBlock* chip_;
  TextBlock* machineLine_;
  TextBlock* readingMachine_;
  PrimaryButton* runButton_;
  TextBlock* caption_;
  TextBlock* status_;
  PhaseBar* phaseBar_;
  StartCard* startCard_;
  MetricsCard* metrics_;
  FpsCard* fps_;
  MemoryCard* memory_;
  LlmCard* llm_;
  PreviewCard* preview_;
  SecondaryButton* viewResults_;
  TextBlock* footerCaption_;
};

}  // namespace ostvale::app
