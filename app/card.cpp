#include "app/card.h"

#include <QPainter>

#include "app/shapes.h"

namespace ostvale::app {

bool setShown(QWidget& widget, bool shown) {
  if (widget.isHidden() != shown) return false;
  widget.setVisible(shown);
  return true;
}

Card::Card(const QColor& fill, int paddingX, int paddingY, int spacing, QWidget* parent)
    : QWidget(parent), fill_(fill), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
  column_->setSpacing(spacing);
  // Preferred, not fixed, vertically: a parent layout caps a fixed widget at
  // its size hint, which is shorter than wrapped texts need.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int Card::naturalHeight(int width) const {
  return hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
}

void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCardFrame(painter, QRectF(rect()), fill_);
}

}  // namespace ostvale::app
