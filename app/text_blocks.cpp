/*
 * Draws a text in one style and colour, either as a single elided line or as a paragraph wrapped
 * to the widget's width; the section caption and divider build on it. setText and setColour ignore
 * equal values. A new text asks for a new layout and a repaint, a new colour only a repaint. For a
 * wrapping block, heightForWidth lays out a TextParagraph at the width offered, and paintEvent
 * lays one out again at the actual width.
 */
#include "app/text_blocks.h"

#include <QPainter>
#include <cmath>

#include "app/palette.h"
#include "app/shapes.h"

namespace ostvale::app {

TextBlock::TextBlock(const TextStyle& style, const QColor& colour, Wrap wrap,
                     Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), style_(style), colour_(colour), wrap_(wrap), alignment_(alignment) {
  // A wrapping text is as tall as its lines at the width it gets, which a
  // fixed vertical policy would cap at one line.
  QSizePolicy policy(QSizePolicy::Preferred,
                     wrap == Wrap::wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
  policy.setHeightForWidth(wrap == Wrap::wrap);
  setSizePolicy(policy);
}

bool TextBlock::setText(const QString& text) {
  if (text == text_) return false;
  text_ = text;
  updateGeometry();
  update();
  return true;
}

void TextBlock::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

QSize TextBlock::sizeHint() const {
  TextLine line(style_, *this);
  // One line holding the whole text, even for a wrapping block; its height is one line.
  return {int(std::ceil(line.width(text_))), int(std::ceil(line.height()))};
}

QSize TextBlock::minimumSizeHint() const {
  TextLine line(style_, *this);
  // Zero width lets the layout narrow the block, eliding or wrapping the text; at least one line
  // stays high.
  return {0, int(std::ceil(line.height()))};
}

int TextBlock::heightForWidth(int width) const {
  if (wrap_ == Wrap::singleLine) return sizeHint().height();
  return int(std::ceil(TextParagraph(style_, *this, text_, width, alignment_).height()));
}

void TextBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (wrap_ == Wrap::wrap) {
    TextParagraph(style_, *this, text_, width(), alignment_).draw(painter, QPointF(0, 0), colour_);
    return;
  }
  TextLine line(style_, *this);
  // Cut short with an ellipsis when wider than the widget; a text that fits is unchanged.
  const QString shown = line.elided(text_, width());
  double x = 0;
  // Left alignment keeps x at 0. AlignHCenter is tested after AlignRight, so centring wins if both
  // are set.
  if (alignment_ & Qt::AlignRight) x = width() - line.width(shown);
  if (alignment_ & Qt::AlignHCenter) x = (width() - line.width(shown)) / 2;
  painter.setFont(line.font());
  painter.setPen(colour_);
  painter.drawText(QPointF(x, line.ascent()), shown);
}

SectionCaption::SectionCaption(const QString& text, QWidget* parent)
    : TextBlock(kSectionCaption, palette::textFaint, Wrap::singleLine, Qt::AlignLeft, parent) {
  // An empty text equals the initial one, so setText returns without effect.
  setText(text);
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The widget is one logical pixel high; paintDivider fills only one device pixel of it.
  setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDivider(painter, QRectF(rect()));
}

}  // namespace ostvale::app
