#pragma once

// The window's text styles and its one font. All texts use Lato, loaded from
// the files of Debian's fonts-lato package so that the window looks the same,
// and its images come out the same, on every machine. Lato's default digits
// are tabular in every weight (equal advance widths), so every figure keeps
// its width as it changes; its rounded stroke ends serve for the large
// numerals too.

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <string>

namespace ostvale::app {

enum class FontWeight { regular, medium, semibold, bold };

// A text style. Sizes and letter spacing are in logical pixels; the colour is
// chosen by the widget, since it changes with the widget's state.
struct TextStyle {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  double tracking = 0;
};

// The upper-case caption that starts every card, in textFaint.
inline constexpr TextStyle kSectionCaption{9.5, FontWeight::semibold, 0.9};

// Where fonts-lato installs the font's files.
inline constexpr const char* kFontDirectory = "/usr/share/fonts/truetype/lato";

// Registers the font files with Qt, once per process; needs a
// QGuiApplication. False when a file is missing or unreadable: text then
// falls back to the platform's sans-serif.
bool loadPinnedFonts();

// The font of `style` for painting on `device`: its em is exactly
// `style.size` logical pixels whatever the device's DPI.
QFont styledFont(const TextStyle& style, const QPaintDevice& device);

// One line of text in one style: its font and vertical metrics. A line is
// as tall as the font's line spacing, its line gap above the ascent, which
// places the baseline where text layouts on other desktops put it.
class TextLine {
 public:
  TextLine(const TextStyle& style, const QPaintDevice& device);

  const QFont& font() const { return font_; }
  const QFontMetricsF& metrics() const { return metrics_; }
  // From the top of the line to the baseline.
  double ascent() const { return metrics_.ascent() + gap(); }
  double descent() const { return metrics_.descent(); }
  double height() const { return ascent() + descent(); }
  double width(const QString& text) const { return metrics_.horizontalAdvance(text); }
  // `text` cut short with an ellipsis to fit `width`.
  QString elided(const QString& text, double width) const {
    return metrics_.elidedText(text, Qt::ElideRight, width);
  }

 private:
  double gap() const { return std::max(0.0, metrics_.leading()); }

  QFont font_;
  QFontMetricsF metrics_;
};

// Text in one style broken into lines no wider than a given width, at word
// boundaries where it can; lines are spaced like TextLine.
class TextParagraph {
 public:
  TextParagraph(const TextStyle& style, const QPaintDevice& device, const QString& text,
                double width, Qt::Alignment alignment = Qt::AlignLeft);

  double height() const { return height_; }
  // Paints the lines from `topLeft` in the paragraph's width.
  void draw(QPainter& painter, const QPointF& topLeft, const QColor& colour) const;

 private:
  TextLine line_;
  QTextLayout layout_;
  double height_ = 0;
};

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace ostvale::app
