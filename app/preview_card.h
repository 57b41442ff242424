#pragma once

#include <QWidget>

#include "app/card.h"
#include "app/preview_card_texts.h"

namespace ostvale::app {

class PreviewPixelView;
class TextBlock;

// The live scene card: what is being rendered and at what rate, over a 16:9
// panel that holds the live image, and a caption under it. Outside the
// frame-rate phase the panel is faded and says what it waits for; it keeps
// its size in every state.
class PreviewCard : public Card {
 public:
  explicit PreviewCard(QWidget* parent = nullptr);

  // True when the card's height may have changed: the badge came or went,
  // or the footnote's text changed.
  bool setState(const PreviewCardState& state);
  const PreviewCardContent& content() const { return content_; }

  // Puts the view that draws the live frames into the panel, filling it.
  // While the frames are live the view shows them on its GPU surface, an
  // opaque box over the panel; in every other state it paints under the
  // panel's texts and outline, clipped to its rounded corners and faded
  // with it. The panel takes ownership; a view given before is deleted.
  // Without a view, or while the view shows nothing, the panel shows its
  // own background.
  void setLiveView(PreviewPixelView* view);

  // The panel that holds the live view, for tests and the window image.
  QWidget* panel() const;

 private:
  class Header;
  class Panel;

  PreviewCardContent content_;
  Header* header_;
  Panel* panel_;
  TextBlock* footnote_;
};

}  // namespace ostvale::app
