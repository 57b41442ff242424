/*
 * Builds the four result cards and keeps them up to date. Each constructor puts its widgets into
 * the card's column and then calls setInputs with no sections, so a new card already shows the
 * texts for absent sections. setInputs turns the run sections into content through the functions
 * of app/card_texts.h and hands each part to its widget, joining the widgets' own change flags
 * into the result. The frame-rate grid and the token-rate row are private widgets that paint their
 * text with QPainter. They measure it through TextLine, so their size hints and their painting
 * agree.
 */
#include "app/result_cards.h"

#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/metric_row.h"
#include "app/palette.h"
#include "app/stat_cell.h"
#include "app/text_blocks.h"
#include "app/typography.h"

namespace ostvale::app {

// ---- Metrics card ----

MetricsCard::MetricsCard(QWidget* parent) : Card(palette::cardFill, 18, 4, 0, parent) {
  // A divider goes only between rows, never before the first, so the six rows get five dividers.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (i > 0) column().addWidget(new Divider(this));
    rows_[i] = new MetricRow({}, this);
    column().addWidget(rows_[i]);
  }
  // Fills the rows with the texts for absent sections; until this call each row holds empty
  // content.
  setInputs(std::nullopt, std::nullopt);
}

bool MetricsCard::setInputs(const std::optional<core::CPUResults>& cpu,
                            const std::optional<core::GPUResults>& gpu) {
  auto rows = metricsCardRows(cpu, gpu);
  bool changed = false;
  // `|=` rather than `||`, so every row gets its new content even after an earlier row has already
  // reported a change. rows_[i] is indexed by the position in the returned rows, so those rows
  // must not outnumber the six widgets.
  for (size_t i = 0; i < rows.size(); ++i) changed |= rows_[i]->setContent(std::move(rows[i]));
  return changed;
}

// ---- Frame-rate card ----

// The scene grid: a header row, then one row per scene; the scene names in a
// fixed column, the three resolutions sharing the rest of the width.
class FpsCard::Grid : public QWidget {
 public:
  explicit Grid(QWidget* parent) : QWidget(parent) {
    // Its height comes from sizeHint; the width is whatever the card's column gives it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // Its height is fixed by the number of rows, so a change only repaints.
  bool setContent(FpsCardContent content) {
    // Equal content returns false at once, so feeding the same inputs again causes no repaint.
    if (content == content_) return false;
    content_ = std::move(content);
    update();
    return true;
  }

  QSize sizeHint() const override {
    Geometry g(*this);
    // A header line, then for each row 3 px of spacing plus the row height. For example, a 12 px
    // header, six rows and 20 px rows give 12 + 6 × 23 = 150 px. The width of 0 leaves the width
    // to the layout.
    double height = g.header.height() + content_.rows.size() * (kRowSpacing + g.rowHeight());
    return {0, int(std::ceil(height))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Geometry g(*this);
    // Three equal columns share what remains after the scene box and three 6 px gaps. At 300 px:
    // (300 − 82 − 18) / 3 ≈ 66.7 px per column. columnRight then puts column 0's right edge at 82
    // + 72.7 ≈ 154.7 and column 2's at exactly 300.
    const double columnWidth = (width() - kSceneBox - kSpacing * 3) / 3;
    auto columnRight = [&](size_t c) { return kSceneBox + (kSpacing + columnWidth) * (c + 1); };

    painter.setFont(g.header.font());
    painter.setPen(palette::textFaint);
    painter.drawText(QPointF(0, g.header.ascent()), qs(content_.sceneHeader));
    for (size_t c = 0; c < content_.columns.size(); ++c) {
      const QString label = qs(content_.columns[c]);
      // Column labels are right-aligned: each starts at its column's right edge minus the label's
      // width.
      painter.drawText(QPointF(columnRight(c) - g.header.width(label), g.header.ascent()), label);
    }

    double top = g.header.height();
    for (const FpsRow& row : content_.rows) {
      // The spacing comes before every row, the first included, which matches the sum in sizeHint.
      top += kRowSpacing;
      const double middle = top + g.rowHeight() / 2;
      paintSceneName(painter, qs(row.scene), middle);
      // The cell's two lines, value over low, are centred on the same middle as the scene name.
      const double cellTop = middle - g.cellHeight() / 2;
      for (size_t c = 0; c < row.cells.size(); ++c) {
        const FpsCell& cell = row.cells[c];
        const QString value = qs(cell.value);
        const QString low = qs(cell.low);
        painter.setFont(g.value.font());
        // Only measured values take the accent colour; the others stay faint.
        painter.setPen(cell.measured ? palette::accent : palette::textFaint);
        painter.drawText(QPointF(columnRight(c) - g.value.width(value), cellTop + g.value.ascent()),
                         value);
        painter.setFont(g.low.font());
        painter.setPen(palette::textFaint);
        // The low figure's baseline sits a full value line below the cell's top, so the two lines
        // never overlap.
        painter.drawText(
            QPointF(columnRight(c) - g.low.width(low), cellTop + g.value.height() + g.low.ascent()),
            low);
      }
      top += g.rowHeight();
    }
  }

 private:
  static constexpr TextStyle kHeader{8.5, FontWeight::semibold};
  static constexpr TextStyle kScene{9, FontWeight::regular};
  static constexpr TextStyle kValue{11.5, FontWeight::semibold};
  static constexpr TextStyle kLow{8, FontWeight::regular};
  static constexpr double kSceneBox = 82;
  static constexpr double kSpacing = 6;  // between the columns of a row
  static constexpr double kRowSpacing = 3;
  static constexpr double kMinSceneScale = 0.72;

  struct Geometry {
    TextLine header, scene, value, low;
    explicit Geometry(const QWidget& device)
        : header(kHeader, device),
          scene(kScene, device),
          value(kValue, device),
          low(kLow, device) {}
    double cellHeight() const { return value.height() + low.height(); }
    double rowHeight() const { return std::max(scene.height(), cellHeight()); }
  };

  // The scene name on one line in its column: shrunk as far as 0.72 of its
  // size to fit, cut short with an ellipsis beyond that.
  void paintSceneName(QPainter& painter, const QString& name, double middle) const {
    TextStyle style = kScene;
    const double natural = TextLine(style, *this).width(name);
    // For example, a name 100 px wide scales by max(0.72, 82/100) = 0.82, from 9 to 7.38 px. One
    // 150 px wide would need 0.547, so it stops at 0.72 (6.48 px) and is elided below.
    if (natural > kSceneBox) style.size *= std::max(kMinSceneScale, kSceneBox / natural);
    TextLine line(style, *this);
    // Measured with the shrunk font; a name that now fits comes back unchanged.
    const QString shown = line.elided(name, kSceneBox);
    painter.setFont(line.font());
    painter.setPen(palette::textMuted);
    // Centres the name's line on the row's middle, whatever its shrunk height.
    painter.drawText(QPointF(0, middle - line.height() / 2 + line.ascent()), shown);
  }

  FpsCardContent content_;
};

FpsCard::FpsCard(QWidget* parent)
    : Card(palette::white(0.03), 16, 4, 3, parent),
      caption_(new SectionCaption({}, this)),
      grid_(new Grid(this)) {
  column().addWidget(caption_);
  column().addWidget(grid_);
  // Shows the caption and grid for an absent section until the first results arrive.
  setInputs(std::nullopt);
}

bool FpsCard::setInputs(const std::optional<render::FPSResults>& fps) {
  FpsCardContent content = fpsCardContent(fps);
  // The caption is read before the content is moved into the grid. The grid's call stands left of
  // `||`, so it runs whether or not the caption changed.
  const bool captioned = caption_->setText(qs(content.caption));
  return grid_->setContent(std::move(content)) || captioned;
}

// ---- Memory and storage card ----

MemoryCard::MemoryCard(QWidget* parent)
    : Card(palette::white(0.03), 16, 9, 6, parent),
      caption_(new SectionCaption({}, this)),
      footnote_(new TextBlock({10, FontWeight::regular}, palette::textFaint, TextBlock::Wrap::wrap,
                              Qt::AlignLeft, this)) {
  column().addWidget(caption_);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  // A reference to the array slot, so the new cell is stored in cells_.
  for (StatCell*& cell : cells_) {
    cell = new StatCell({}, this);
    // The five cells share the row equally whatever their texts.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Equal stretch of 1 for every cell. AlignTop keeps a shorter cell at the top of the row.
    row->addWidget(cell, 1, Qt::AlignTop);
  }
  column().addLayout(row);
  column().addWidget(footnote_);
  setInputs(std::nullopt, std::nullopt);
}

bool MemoryCard::setInputs(const std::optional<core::MemoryResults>& memory,
                           const std::optional<core::DiskResults>& disk) {
  MemoryCardContent content = memoryCardContent(memory, disk);
  bool changed = caption_->setText(qs(content.caption));
  for (size_t i = 0; i < cells_.size(); ++i)
    changed |= cells_[i]->setContent(std::move(content.cells[i]));
  changed |= footnote_->setText(qs(content.footnote));
  return changed;
}

// ---- LLM card ----

// The token rates side by side, each over its caption.
class LlmCard::Rates : public QWidget {
 public:
  explicit Rates(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // True when the columns changed.
  bool setColumns(std::vector<LlmRateColumn> columns) {
    if (columns == columns_) return false;
    columns_ = std::move(columns);
    // The width hint follows the texts, so the layout must be told as well as repainting.
    updateGeometry();
    update();
    return true;
  }

  QSize sizeHint() const override {
    TextLine value(kValue, *this), caption(kCaption, *this);
    double width = 0;
    for (const LlmRateColumn& column : columns_) {
      // A column is as wide as the wider of its value and caption, plus 18 px. For example, a 40
      // px value over a 55 px caption takes 73 px.
      width += columnWidth(value, caption, column) + kColumnSpacing;
    }
    return {int(std::ceil(width)),
            int(std::ceil(value.height() + kLineSpacing + caption.height()))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TextLine value(kValue, *this), caption(kCaption, *this);
    double x = 0;
    for (const LlmRateColumn& column : columns_) {
      painter.setFont(value.font());
      painter.setPen(palette::textStrong);
      painter.drawText(QPointF(x, value.ascent()), qs(column.value));
      painter.setFont(caption.font());
      painter.setPen(palette::textMuted);
      // The caption's baseline lies a full value line plus 1 px below the top.
      painter.drawText(QPointF(x, value.height() + kLineSpacing + caption.ascent()),
                       qs(column.caption));
      x += columnWidth(value, caption, column) + kColumnSpacing;
    }
  }

 private:
  static constexpr TextStyle kValue{15, FontWeight::semibold};
  static constexpr TextStyle kCaption{10, FontWeight::regular};
  static constexpr double kColumnSpacing = 18;
  static constexpr double kLineSpacing = 1;

  static double columnWidth(const TextLine& value, const TextLine& caption,
                            const LlmRateColumn& column) {
    return std::max(value.width(qs(column.value)), caption.width(qs(column.caption)));
  }

  std::vector<LlmRateColumn> columns_;
};

LlmCard::LlmCard(QWidget* parent)
    : Card(palette::white(0.03), 16, 10, 6, parent),
      caption_(new SectionCaption({}, this)),
      rates_(new Rates(this)),
      prompt_(new TextBlock({11, FontWeight::regular}, palette::textFaint, TextBlock::Wrap::wrap,
                            Qt::AlignLeft, this)),
      note_(new TextBlock({10, FontWeight::regular}, palette::textFaint, TextBlock::Wrap::wrap,
                          Qt::AlignLeft, this)) {
  column().addWidget(caption_);
  column().addWidget(rates_);
  column().addWidget(prompt_);
  column().addWidget(note_);
  setInputs(std::nullopt, std::nullopt);
}

bool LlmCard::setInputs(const std::optional<core::GPUResults>& gpu,
                        const std::optional<llm::LlmResults>& llm) {
  LlmCardContent content = llmCardContent(gpu, llm);
  bool changed = caption_->setText(qs(content.caption));
  // Read before the columns are moved into the rate row.
  const bool hasRates = !content.columns.empty();
  changed |= rates_->setColumns(std::move(content.columns));
  changed |= setShown(*rates_, hasRates);
  // The note goes under the rates when there are rates, else into the prompt. The block that does
  // not receive it keeps its earlier text but is hidden by the calls below.
  changed |= (hasRates ? note_ : prompt_)->setText(qs(content.note));
  changed |= setShown(*note_, hasRates);
  changed |= setShown(*prompt_, !hasRates);
  return changed;
}

}  // namespace ostvale::app
