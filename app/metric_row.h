#pragma once

#include <QWidget>

#include "app/widget_content.h"

namespace ostvale::app {

// One metric: its label, then its large value and unit on the right; under
// them one line of detail (a blank line when there is none, so every row has
// the same height).
class MetricRow : public QWidget {
 public:
  explicit MetricRow(MetricRowContent content = {}, QWidget* parent = nullptr);

  // True when the content changed.
  bool setContent(MetricRowContent content);
  const MetricRowContent& content() const { return content_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MetricRowContent content_;
};

}  // namespace ostvale::app
