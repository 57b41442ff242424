#pragma once

// Small building blocks of the cards and the window: a text in one style and
// colour (one line, or wrapping onto as many lines as it needs), the section
// caption and the divider.

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/typography.h"

namespace ostvale::app {

class TextBlock : public QWidget {
 public:
  enum class Wrap { singleLine, wrap };

  TextBlock(const TextStyle& style, const QColor& colour, Wrap wrap,
            Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

  // True when the text changed (and with it the size the block asks for).
  bool setText(const QString& text);
  void setColour(const QColor& colour);
  const QString& text() const { return text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_ == Wrap::wrap; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextStyle style_;
  QColor colour_;
  Wrap wrap_;
  Qt::Alignment alignment_;
  QString text_;
};

// The upper-case caption that starts every card.
class SectionCaption : public TextBlock {
 public:
  explicit SectionCaption(const QString& text = {}, QWidget* parent = nullptr);
};

// A hairline across the full width, between rows.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostvale::app
