#pragma once

#include <QWidget>

#include "app/widget_content.h"

namespace ostvale::app {

// A small figure: its label over the value and unit, leading-aligned in all
// the width it is given.
class StatCell : public QWidget {
 public:
  explicit StatCell(StatCellContent content = {}, QWidget* parent = nullptr);

  // True when the content changed.
  bool setContent(StatCellContent content);
  const StatCellContent& content() const { return content_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StatCellContent content_;
};

}  // namespace ostvale::app
