#pragma once

// The four cards of a run's results. Each takes the run sections it shows
// (absent while a section has not arrived, or when the run did not produce
// it) and displays the texts of app/card_texts.h. setInputs is true when
// anything the card shows changed; only the parts that changed repaint.

#include <array>
#include <optional>

#include "app/card.h"
#include "app/card_texts.h"
#include "core/records.h"
#include "llm/llm_records.h"
#include "render/fps_records.h"

namespace ostvale::app {

class MetricRow;
class StatCell;
class TextBlock;
class SectionCaption;

// CPU and GPU base figures, six metric rows.
class MetricsCard : public Card {
 public:
  explicit MetricsCard(QWidget* parent = nullptr);
  bool setInputs(const std::optional<core::CPUResults>& cpu,
                 const std::optional<core::GPUResults>& gpu);

 private:
  std::array<MetricRow*, 6> rows_{};
};

// Frame rates of the six scenes at the three resolutions.
class FpsCard : public Card {
 public:
  explicit FpsCard(QWidget* parent = nullptr);
  bool setInputs(const std::optional<render::FPSResults>& fps);

 private:
  SectionCaption* caption_;
  class Grid;
  Grid* grid_;
};

// RAM bandwidths and disk throughput, five stat cells.
class MemoryCard : public Card {
 public:
  explicit MemoryCard(QWidget* parent = nullptr);
  bool setInputs(const std::optional<core::MemoryResults>& memory,
                 const std::optional<core::DiskResults>& disk);

 private:
  SectionCaption* caption_;
  std::array<StatCell*, 5> cells_{};
  TextBlock* footnote_;
};

// Token rates: the modelled figures of the final results' LLM section
// (`llm`, never a partial one), else estimates from the GPU copy bandwidth.
class LlmCard : public Card {
 public:
  explicit LlmCard(QWidget* parent = nullptr);
  bool setInputs(const std::optional<core::GPUResults>& gpu,
                 const std::optional<llm::LlmResults>& llm);

 private:
  SectionCaption* caption_;
  class Rates;
  Rates* rates_;
  TextBlock* prompt_;  // the note when there are no rates to show
  TextBlock* note_;    // the note under the rates
};

}  // namespace ostvale::app
