#pragma once

// What the metric row and the stat cell show: plain values, made by the
// cards' text functions and only displayed by the widgets.

#include <optional>
#include <string>

namespace ostvale::app {

struct MetricRowContent {
  std::string label;
  std::string value;  // the formatted number, or a placeholder
  std::string unit;
  std::optional<std::string> detail;  // one line under the value
  bool dimmed = false;                // the value is absent or meaningless

  friend bool operator==(const MetricRowContent&, const MetricRowContent&) = default;
};

struct StatCellContent {
  std::string label;
  std::string value;
  std::string unit;
  bool dimmed = false;

  friend bool operator==(const StatCellContent&, const StatCellContent&) = default;
};

}  // namespace ostvale::app
