#include "app/preview_card.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/live_preview.h"
#include "app/palette.h"
#include "app/shapes.h"
#include "app/text_blocks.h"
#include "app/typography.h"

namespace ostvale::app {
namespace {

constexpr double kDimmedOpacity = 0.38;

// Draws the panel with everything in it, the live view included, cut to the
// panel's rounded shape with smooth edges and at the panel's opacity. (A
// widget mask would clip the view to whole pixels, leaving stair-steps.)
class RoundedFade : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;

  void setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    if (source.isNull()) return;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
      // Everything outside the rounded shape is erased (a composition mode
      // acts only where a fill paints, so the fill is that outside area).
      const QRectF bounds(QPointF(0, 0), image.deviceIndependentSize());
      QPainterPath outside;
      outside.setFillRule(Qt::OddEvenFill);
      outside.addRect(bounds);
      outside.addPath(continuousRoundedRect(bounds, kInnerRadius));
      QPainter cut(&image);
      cut.setRenderHint(QPainter::Antialiasing);
      cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      cut.fillPath(outside, Qt::black);
    }
    painter->save();
    painter->setOpacity(opacity_);
    painter->drawImage(offset, image);
    painter->restore();
  }

 private:
  double opacity_ = 1;
};

}  // namespace

// The header: the section caption over the title; on the right, while a
// frame carries a measured rate, the rate over its caption. Both sides share
// the baseline of their first lines.
class PreviewCard::Header : public QWidget {
 public:
  explicit Header(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // True when its height changed.
  bool setContent(const PreviewCardContent& content) {
    if (content.caption == content_.caption && content.title == content_.title &&
        content.titleStrong == content_.titleStrong && content.badge == content_.badge &&
        content.badgeCaption == content_.badgeCaption)
      return false;
    // Only the badge's presence changes the height.
    const bool resized = content.badge.has_value() != content_.badge.has_value();
    content_ = content;
    if (resized) updateGeometry();
    update();
    return resized;
  }

  QSize sizeHint() const override { return {0, int(std::ceil(Geometry(*this, content_).height))}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Geometry g(*this, content_);

    QString badgeText, badgeCaption;
    double badgeLeft = width();
    if (content_.badge) {
      badgeText = qs(*content_.badge);
      badgeCaption = qs(content_.badgeCaption);
      const double badgeWidth =
          std::max(g.badge.width(badgeText), g.badgeCaption.width(badgeCaption));
      badgeLeft = width() - badgeWidth;
      painter.setFont(g.badge.font());
      painter.setPen(palette::accent);
      painter.drawText(QPointF(width() - g.badge.width(badgeText), g.baseline), badgeText);
      painter.setFont(g.badgeCaption.font());
      painter.setPen(palette::textFaint);
      painter.drawText(
          QPointF(width() - g.badgeCaption.width(badgeCaption),
                  g.baseline + g.badge.descent() + kBadgeSpacing + g.badgeCaption.ascent()),
          badgeCaption);
    }

    // The title stays on one line, short of the flexible gap before the badge.
    const double room = std::max(0.0, content_.badge ? badgeLeft - kMinGap : double(width()));
    painter.setFont(g.caption.font());
    painter.setPen(palette::textFaint);
    painter.drawText(QPointF(0, g.baseline), g.caption.elided(qs(content_.caption), room));
    painter.setFont(g.title.font());
    painter.setPen(content_.titleStrong ? palette::textStrong : palette::textMuted);
    painter.drawText(QPointF(0, g.titleBaseline), g.title.elided(qs(content_.title), room));
  }

 private:
  static constexpr TextStyle kTitle{20, FontWeight::bold};
  static constexpr TextStyle kBadge{24, FontWeight::semibold};
  static constexpr TextStyle kBadgeCaption{9, FontWeight::regular};
  static constexpr double kTitleSpacing = 3;
  static constexpr double kBadgeSpacing = 1;
  static constexpr double kMinGap = 8;

  struct Geometry {
    TextLine caption, title, badge, badgeCaption;
    double baseline = 0;  // shared by the caption and the rate
    double titleBaseline = 0;
    double height = 0;

    Geometry(const QWidget& device, const PreviewCardContent& content)
        : caption(kSectionCaption, device),
          title(kTitle, device),
          badge(kBadge, device),
          badgeCaption(kBadgeCaption, device) {
      baseline = content.badge ? std::max(caption.ascent(), badge.ascent()) : caption.ascent();
      titleBaseline = baseline + caption.descent() + kTitleSpacing + title.ascent();
      height = titleBaseline + title.descent();
      if (content.badge) {
        height =
            std::max(height, baseline + badge.descent() + kBadgeSpacing + badgeCaption.height());
      }
    }
  };

  PreviewCardContent content_;
};

// The 16:9 panel: its background, the live view, and on top the outline and,
// while the panel is faded, the two centred lines.
class PreviewCard::Panel : public QWidget {
 public:
  explicit Panel(QWidget* parent) : QWidget(parent), front_(new Front(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    fade_ = new RoundedFade(this);
    setGraphicsEffect(fade_);
  }

  void setContent(const PreviewCardContent& content) {
    // Faded as a whole, the painted image, outline and texts together.
    fade_->setOpacity(content.panelDimmed ? kDimmedOpacity : 1.0);
    live_ = !content.panelDimmed;
    if (liveView_) liveView_->setLive(live_);
    if (front_->overlay == content.overlay) return;
    front_->overlay = content.overlay;
    front_->update();
  }

  void setLiveView(PreviewPixelView* view) {
    delete liveView_;
    liveView_ = view;
    if (!view) return;
    view->setParent(this);
    view->stackUnder(front_);
    fitChildren();
    view->setLive(live_);
    view->show();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return int(std::lround(width * 9.0 / 16.0)); }
  // 584: the content width of the preview card in the window.
  QSize sizeHint() const override { return {584, heightForWidth(584)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::previewBackground);
    painter.drawPath(continuousRoundedRect(QRectF(rect()), kInnerRadius));
  }

  void resizeEvent(QResizeEvent*) override { fitChildren(); }

 private:
  struct Front : QWidget {
    explicit Front(QWidget* parent) : QWidget(parent) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      paintInsetOutline(painter, QRectF(rect()), kInnerRadius, palette::cardStroke);
      if (!overlay) return;
      const double textWidth = std::max(0.0, width() - 2 * kTextPadding);
      TextParagraph headline({12, FontWeight::medium}, *this, qs(overlay->headline), textWidth,
                             Qt::AlignHCenter);
      TextParagraph explanation({10, FontWeight::regular}, *this, qs(overlay->explanation),
                                textWidth, Qt::AlignHCenter);
      const double top = (height() - (headline.height() + kLineSpacing + explanation.height())) / 2;
      headline.draw(painter, QPointF(kTextPadding, top), palette::textBody);
      explanation.draw(painter, QPointF(kTextPadding, top + headline.height() + kLineSpacing),
                       palette::textFaint);
    }

    static constexpr double kTextPadding = 18;
    static constexpr double kLineSpacing = 5;
    std::optional<PreviewOverlay> overlay;
  };

  void fitChildren() {
    front_->setGeometry(rect());
    if (!liveView_) return;
    liveView_->setGeometry(rect());
    // The live surface stays inside the outline and the rounded corners.
    const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
    liveView_->setSurfaceMask(
        QRegion(continuousRoundedRect(inside, kInnerRadius - 1).toFillPolygon().toPolygon()));
  }

  Front* front_;
  QPointer<PreviewPixelView> liveView_;
  RoundedFade* fade_;
  bool live_ = false;
};

PreviewCard::PreviewCard(QWidget* parent)
    : Card(palette::white(0.03), 16, 13, 9, parent),
      header_(new Header(this)),
      panel_(new Panel(this)),
      footnote_(new TextBlock({10.5, FontWeight::regular}, palette::textFaint,
                              TextBlock::Wrap::wrap, Qt::AlignLeft, this)) {
  column().addWidget(header_);
  column().addWidget(panel_);
  column().addWidget(footnote_);
  setState({});
}

bool PreviewCard::setState(const PreviewCardState& state) {
  content_ = previewCardContent(state);
  // The window refreshes the card on every change of the model, preview
  // frames included: each part repaints only when its own content changed.
  // The panel's height follows the card's width alone.
  bool resized = header_->setContent(content_);
  panel_->setContent(content_);
  resized |= footnote_->setText(qs(content_.footnote));
  return resized;
}

void PreviewCard::setLiveView(PreviewPixelView* view) { panel_->setLiveView(view); }

QWidget* PreviewCard::panel() const { return panel_; }

}  // namespace ostvale::app
