/*
 * Builds the window's widget tree once and keeps it in step with the BenchModel. Each model change
 * queues one refresh, which re-reads the model into every part and resizes the window only when
 * some part reports a possible size change. The layout is a header, then a fixed-width left pane,
 * a right pane with the preview card, and a footer. The left pane holds the controls and either
 * the start card or the four result cards. Texts come from content functions of the model's state;
 * the widgets here only show them. Two private painters are added: a table of upload rows and the
 * title row.
 */
#include "app/content_view.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/bench_model.h"
#include "app/buttons.h"
#include "app/card.h"
#include "app/command_line.h"
#include "app/palette.h"
#include "app/phase_bar.h"
#include "app/preview_card.h"
#include "app/result_cards.h"
#include "app/shapes.h"
#include "app/text_blocks.h"
#include "app/typography.h"

namespace ostvale::app {
namespace {

constexpr int kPadding = 18;
// The left pane's width; DisclosureTable also reports it as the width of its size hint.
constexpr int kLeftPaneWidth = 650;

// TextColour::textFaint, and any value the switch does not list, falls through to the faint
// colour.
QColor colourOf(TextColour colour) {
  switch (colour) {
    case TextColour::accent:
      return palette::accent;
    case TextColour::textBody:
      return palette::textBody;
    case TextColour::textMuted:
      return palette::textMuted;
    case TextColour::uploadFailed:
      return palette::uploadFailed;
    case TextColour::textFaint:
      break;
  }
  return palette::textFaint;
}

// Copies from the model only what the preview card shows; the frame info stays unset while the
// model has no preview frame.
PreviewCardState previewCardState(const BenchModel& model) {
  PreviewCardState state{model.isRunning(), model.phase(), model.results().has_value(), {}};
  if (const auto& frame = model.preview())
    state.preview = PreviewFrameInfo{frame->scene, frame->resolution, frame->measuredFPS};
  return state;
}

// A margin-free vertical layout installed on owner, used for each stacked pane here.
QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// What an upload contains, one row per item: the label in a fixed column,
// the value wrapping beside it, a hairline between rows, on a rounded
// inner panel.
class DisclosureTable : public QWidget {
 public:
  // The value column wraps, so the table's height depends on its width; the policy lets layouts
  // ask heightForWidth.
  explicit DisclosureTable(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // True when the rows changed.
  bool setRows(std::vector<std::pair<std::string, std::string>> rows) {
    // Equal rows return early, so an unchanged refresh neither relayouts nor repaints the table.
    if (rows == rows_) return false;
    rows_ = std::move(rows);
    updateGeometry();
    update();
    return true;
  }

  bool hasHeightForWidth() const override { return true; }
  // Adds top and bottom padding, each row's height, and one pixel per divider between rows. For
  // example, three rows of 24 give 4 + 72 + 2 = 78.
  int heightForWidth(int width) const override {
    double height = 2 * kPaddingY;
    for (size_t i = 0; i < rows_.size(); ++i) height += rowHeight(i, width) + (i > 0 ? 1 : 0);
    return int(std::ceil(height));
  }
  QSize sizeHint() const override { return {kLeftPaneWidth, heightForWidth(kLeftPaneWidth)}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  // Walks the rows top to bottom with the same heights and dividers heightForWidth adds, so the
  // painted rows fill exactly the measured height.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::white(0.04));
    painter.drawPath(continuousRoundedRect(bounds, kInnerRadius));
    paintInsetOutline(painter, bounds, kInnerRadius, palette::cardStroke);

    TextLine label(kLabel, *this);
    double top = kPaddingY;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (i > 0) {
        paintDivider(painter, QRectF(kPaddingX, top, width() - 2 * kPaddingX, 1));
        top += 1;
      }
      // Both sides are one size, so sharing the first baseline puts their
      // first lines at one height.
      painter.setFont(label.font());
      painter.setPen(palette::textMuted);
      // Labels are elided to kLabelBox rather than wrapped; only the value column wraps.
      painter.drawText(QPointF(kPaddingX, top + kRowPadding + label.ascent()),
                       label.elided(qs(rows_[i].first), kLabelBox));
      value(i, width()).draw(painter, QPointF(valueLeft(), top + kRowPadding), palette::textBody);
      top += rowHeight(i, width());
    }
  }

 private:
  static constexpr TextStyle kLabel{10.5, FontWeight::semibold};
  static constexpr TextStyle kValue{10.5, FontWeight::regular};
  static constexpr double kPaddingX = 11;
  static constexpr double kPaddingY = 2;
  static constexpr double kRowPadding = 4;
  static constexpr double kLabelBox = 82;
  static constexpr double kSpacing = 10;

  // The value column starts after the label box and the gap: 11 + 82 + 10 = 103.
  static double valueLeft() { return kPaddingX + kLabelBox + kSpacing; }
  // The wrap width is floored at 0 so a very narrow table does not pass a negative width.
  TextParagraph value(size_t row, int width) const {
    return TextParagraph(kValue, *this, qs(rows_[row].second),
                         std::max(0.0, width - kPaddingX - valueLeft()));
  }
  // A row is the taller of one label line and the wrapped value, plus padding above and below.
  double rowHeight(size_t row, int width) const {
    const double lines = std::max(TextLine(kLabel, *this).height(), value(row, width).height());
    return 2 * kRowPadding + lines;
  }

  std::vector<std::pair<std::string, std::string>> rows_;
};

}  // namespace

// "Ostvale Benchmark" on the left and the window's version on the right,
// on one baseline.
class ContentView::TitleRow : public QWidget {
 public:
  explicit TitleRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // Larger ascent plus larger descent, so both texts fit on the shared baseline.
  QSize sizeHint() const override {
    TextLine title(kTitle, *this), version(kVersion, *this);
    const double ascent = std::max(title.ascent(), version.ascent());
    const double descent = std::max(title.descent(), version.descent());
    return {0, int(std::ceil(ascent + descent))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TextLine title(kTitle, *this), version(kVersion, *this);
    const double baseline = std::max(title.ascent(), version.ascent());
    painter.setFont(title.font());
    painter.setPen(palette::textStrong);
    painter.drawText(QPointF(0, baseline), QStringLiteral("Ostvale Benchmark"));
    const QString versionText = QStringLiteral("v2.0");
    painter.setFont(version.font());
    painter.setPen(palette::textFaint);
    // The version is right-aligned by its measured width.
    painter.drawText(QPointF(width() - version.width(versionText), baseline), versionText);
  }

 private:
  static constexpr TextStyle kTitle{21, FontWeight::bold};
  static constexpr TextStyle kVersion{11, FontWeight::medium};
};

// What an upload will contain, shown before the first run.
class ContentView::StartCard : public Card {
 public:
  explicit StartCard(QWidget* parent)
      : Card(palette::white(0.035), 16, 12, 10, parent),
        caption_(new SectionCaption({}, this)),
        consent_(new TextBlock({12, FontWeight::medium}, palette::textBody, TextBlock::Wrap::wrap,
                               Qt::AlignLeft, this)),
        reading_(new TextBlock({11, FontWeight::regular}, palette::textMuted,
                               TextBlock::Wrap::singleLine, Qt::AlignLeft, this)),
        table_(new DisclosureTable(this)),
        footnote_(new TextBlock({10.5, FontWeight::regular}, palette::textFaint,
                                TextBlock::Wrap::wrap, Qt::AlignLeft, this)) {
    reading_->setText(qs(kReadingMachine));
    // Parts stack in the card's column in this order; the reading line and the table take turns in
    // the same place.
    for (QWidget* part :
         std::initializer_list<QWidget*>{caption_, consent_, reading_, table_, footnote_})
      column().addWidget(part);
  }

  // True when anything the card shows changed.
  bool setContent(const StartCardContent& content) {
    // Every setter runs even after one reports a change, hence |= rather than ||, which would skip
    // the later parts.
    bool changed = caption_->setText(qs(content.caption));
    changed |= consent_->setText(qs(content.consent));
    // Exactly one of the reading line and the table shows: the reading line until the content
    // carries rows.
    changed |= setShown(*reading_, !content.rows);
    changed |= setShown(*table_, content.rows.has_value());
    if (content.rows) changed |= table_->setRows(*content.rows);
    changed |= footnote_->setText(qs(content.footnote));
    return changed;
  }

 private:
  SectionCaption* caption_;
  TextBlock* consent_;
  TextBlock* reading_;
  DisclosureTable* table_;
  TextBlock* footnote_;
};

// Fonts load before any text is measured, and every part exists before showModel reads into it.
// The first fitWindow then uses the measured height.
ContentView::ContentView(BenchModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  loadPinnedFonts();
  auto* content = new QVBoxLayout(this);
  content->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  content->setSpacing(12);
  content->addWidget(makeHeader());

  auto* mainRow = new QHBoxLayout;
  mainRow->setSpacing(18);
  auto* leftPane = new QWidget(this);
  leftPane->setFixedWidth(kLeftPaneWidth);
  auto* left = column(leftPane, 10);
  left->addWidget(makeControls());
  startCard_ = new StartCard(leftPane);
  metrics_ = new MetricsCard(leftPane);
  fps_ = new FpsCard(leftPane);
  memory_ = new MemoryCard(leftPane);
  llm_ = new LlmCard(leftPane);
  for (QWidget* card : std::initializer_list<QWidget*>{startCard_, metrics_, fps_, memory_, llm_})
    left->addWidget(card);
  left->addStretch();
  auto* rightPane = new QWidget(this);
  auto* right = column(rightPane, 0);
  preview_ = new PreviewCard(rightPane);
  // The preview's live view draws frames from the model's presenter.
  preview_->setLiveView(new PreviewPixelView(&model_.previewPresenter()));
  right->addWidget(preview_);
  right->addStretch();
  // The left pane takes no stretch and sits at the top; the right pane takes the remaining width.
  mainRow->addWidget(leftPane, 0, Qt::AlignTop);
  mainRow->addWidget(rightPane, 1);
  content->addLayout(mainRow);
  content->addWidget(makeFooter());

  // Command-R starts a run whenever the run button would take a click.
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  // startIfAllowed checks the same rule that disables the run button.
  connect(shortcut, &QShortcut::activated, this, [this] { startIfAllowed(); });
  // Changes are not shown at once; scheduleRefresh coalesces them.
  model_.onChange(this, [this] { scheduleRefresh(); });
  // Qt's offscreen platform has no window manager to hold a window to its
  // size and warns at every size hint given to it; there the window is only
  // resized, and its layout leaves the window's minimum size alone.
  holdsSize_ = QGuiApplication::platformName() != QLatin1String("offscreen");
  if (!holdsSize_) content->setSizeConstraint(QLayout::SetNoConstraint);
  showModel();
  fitWindow(naturalHeight());
}

QWidget* ContentView::makeHeader() {
  auto* header = new QWidget(this);
  auto* layout = column(header, 5);
  chip_ = new TextBlock({13, FontWeight::semibold}, palette::accent, TextBlock::Wrap::singleLine,
                        Qt::AlignLeft, header);
  machineLine_ = new TextBlock({11.5, FontWeight::regular}, palette::textMuted,
                               TextBlock::Wrap::singleLine, Qt::AlignLeft, header);
  readingMachine_ = new TextBlock({12, FontWeight::regular}, palette::textMuted,
                                  TextBlock::Wrap::singleLine, Qt::AlignLeft, header);
  readingMachine_->setText(qs(kReadingMachine));
  layout->addWidget(new TitleRow(header));
  layout->addWidget(readingMachine_);
  layout->addWidget(chip_);
  layout->addWidget(machineLine_);
  return header;
}

QWidget* ContentView::makeControls() {
  auto* controls = new QWidget(this);
  auto* layout = column(controls, 9);
  auto* actionRow = new QHBoxLayout;
  actionRow->setSpacing(12);
  runButton_ = new PrimaryButton(
      "Run benchmark", true, [this] { model_.start(); }, controls);
  caption_ = new TextBlock({11.5, FontWeight::regular}, palette::textFaint,
                           TextBlock::Wrap::singleLine, Qt::AlignLeft, controls);
  actionRow->addWidget(runButton_, 0, Qt::AlignVCenter);
  actionRow->addWidget(caption_, 1, Qt::AlignVCenter);
  layout->addLayout(actionRow);
  status_ = new TextBlock({11, FontWeight::regular}, palette::textMuted, TextBlock::Wrap::wrap,
                          Qt::AlignLeft, controls);
  layout->addWidget(status_);
  // The bar's place stays when the bar is hidden, so nothing below moves.
  auto* barSlot = new QWidget(controls);
  barSlot->setFixedHeight(PhaseBar::kHeight);
  auto* barLayout = column(barSlot, 0);
  phaseBar_ = new PhaseBar(0, barSlot);
  barLayout->addWidget(phaseBar_);
  layout->addWidget(barSlot);
  return controls;
}

QWidget* ContentView::makeFooter() {
  auto* footer = new QWidget(this);
  auto* layout = new QHBoxLayout(footer);
  layout->setContentsMargins(0, 0, 0, 0);
  viewResults_ = new SecondaryButton(
      "View Results", "arrow.up.right.square", true, [this] { model_.openRunPage(); }, footer);
  footerCaption_ = new TextBlock({10.5, FontWeight::regular}, palette::textFaint,
                                 TextBlock::Wrap::singleLine, Qt::AlignRight, footer);
  layout->addWidget(viewResults_, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  layout->addWidget(footerCaption_, 0, Qt::AlignVCenter);
  return footer;
}

const QWidget& ContentView::startCard() const { return *startCard_; }

// The flag lets only the first change of a burst queue a call. It is cleared before refresh runs,
// so a change made during the refresh queues another.
void ContentView::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  // A burst of changes (a report sets the phase, the bar and a section)
  // costs one refresh.
  QMetaObject::invokeMethod(
      this,
      [this] {
        refreshScheduled_ = false;
        refresh();
      },
      Qt::QueuedConnection);
}

void ContentView::refresh() {
  if (showModel()) fitWindow(naturalHeight());
}

bool ContentView::showModel() {
  // One snapshot of the model, so every part shows the same state.
  const WindowState state = WindowState::of(model_);
  // Each part repaints only when what it shows changed. `resized` collects
  // the changes that can change a part's size (texts, rows, what is shown);
  // colours, the bar and the buttons' states cannot.
  bool resized = false;

  const HeaderContent header = headerContent(state.machine);
  // Before the machine is known the reading line shows; once the header has a chip, the chip and
  // the machine line replace it.
  resized |= setShown(*readingMachine_, !header.chip);
  resized |= setShown(*chip_, header.chip.has_value());
  resized |= setShown(*machineLine_, header.chip.has_value());
  if (header.chip) {
    resized |= chip_->setText(qs(*header.chip));
    resized |= machineLine_->setText(qs(header.machineLine));
  }

  const ControlsContent controls = controlsContent(state);
  // The title is compared before setting so a new title counts as a possible size change; the
  // disabled state never does.
  resized |= runButton_->title() != controls.runTitle;
  runButton_->setTitle(controls.runTitle);
  runButton_->setButtonDisabled(controls.runDisabled);
  resized |= caption_->setText(qs(controls.caption));
  caption_->setColour(colourOf(controls.captionColour));
  resized |= setShown(*status_, controls.status.has_value());
  // An absent status clears the text as well as hiding it.
  resized |= status_->setText(qs(controls.status.value_or("")));
  status_->setColour(colourOf(controls.statusColour));
  // The bar's slot keeps its height whether the bar shows or not.
  phaseBar_->setVisible(controls.showsBar);
  phaseBar_->setProgress(controls.barProgress);

  // The start card shows only while waiting and the result cards only otherwise, so one set is
  // visible at a time.
  const bool waiting = runState(state) == RunState::waiting;
  resized |= setShown(*startCard_, waiting);
  resized |= startCard_->setContent(startCardContent(state));
  // Cards take their sections from both the final and the partial results, combined by
  // cardSections.
  const CardSections sections = cardSections(model_.results(), model_.partialResults());
  for (QWidget* card : std::initializer_list<QWidget*>{metrics_, fps_, memory_, llm_})
    resized |= setShown(*card, !waiting);
  resized |= metrics_->setInputs(sections.cpu, sections.gpu);
  resized |= fps_->setInputs(sections.fps);
  resized |= memory_->setInputs(sections.memory, sections.disk);
  resized |= llm_->setInputs(sections.gpu, sections.llm);
  // The preview card decides its parts itself.
  resized |= preview_->setState(previewCardState(model_));

  const FooterContent footer = footerContent(state);
  // A button's enabled state cannot change its size, so it is not counted.
  viewResults_->setButtonDisabled(footer.buttonDisabled);
  resized |= footerCaption_->setText(qs(footer.caption));
  return resized;
}

void ContentView::fitWindow(int height) {
  // Only a top-level view sizes itself; embedded in another widget, it leaves sizing to its
  // parent.
  if (!isWindow()) return;
  // The window is exactly as large as its content.
  if (holdsSize_) {
    // A fixed size holds both the width kWidth and the content height against user resizing.
    setFixedSize(kWidth, height);
  } else {
    resize(kWidth, height);
  }
}

int ContentView::naturalHeight() const {
  // Texts and visibility may have changed since the layouts last ran, and a
  // layout keeps the sizes of its items until told otherwise: every size in
  // the tree is asked for afresh.
  for (QWidget* widget : findChildren<QWidget*>()) widget->updateGeometry();
  QLayout* content = layout();
  content->invalidate();
  content->activate();
  // Height-for-width layouts are asked at kWidth, since wrapped text grows taller when narrower;
  // other layouts give their size hint.
  const int height =
      content->hasHeightForWidth() ? content->heightForWidth(kWidth) : content->sizeHint().height();
  // Floored at 1 so the window never receives a zero height.
  return std::max(1, height);
}

void ContentView::startIfAllowed() {
  if (!controlsContent(WindowState::of(model_)).runDisabled) model_.start();
}

void ContentView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A top-to-bottom background gradient over the whole view.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, palette::backgroundTop);
  gradient.setColorAt(1, palette::backgroundBottom);
  painter.fillRect(rect(), gradient);
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the content comes on screen; a run already going ignores it.
  if (hasArgument(model_.arguments(), "--autorun") && !model_.results()) model_.start();
}

}  // namespace ostvale::app
