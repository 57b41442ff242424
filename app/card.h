#pragma once

#include <QColor>
#include <QVBoxLayout>
#include <QWidget>

namespace ostvale::app {

// Shows or hides `widget`; true when that changed.
bool setShown(QWidget& widget, bool shown);

// The frame every card shares: its content column, padded, on a rounded
// rectangle of radius 14 in the card's fill with a 1 px inner outline. The
// card is as tall as its content at the width it is given (height for
// width); a column of cards ends in a stretch so that none is made taller.
class Card : public QWidget {
 public:
  Card(const QColor& fill, int paddingX, int paddingY, int spacing, QWidget* parent = nullptr);

  // The height the card needs at `width`, wrapping texts included.
  int naturalHeight(int width) const;

 protected:
  QVBoxLayout& column() const { return *column_; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QVBoxLayout* column_;
};

}  // namespace ostvale::app
