#pragma once

#include <QWidget>
#include <functional>
#include <string>

namespace ostvale::app {

// A capsule-shaped button painted by the window itself (no platform bezel).
// The whole capsule takes clicks and each click calls the action once; a
// disabled button takes no clicks and shows no hover. The button stays
// enabled in Qt's sense, so it keeps seeing the pointer come and go: the
// hover state turns on only when the pointer enters an enabled button, so a
// button enabled under a resting pointer shows no hover until the pointer
// leaves and comes back.
class CapsuleButton : public QWidget {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  bool buttonDisabled() const { return disabled_; }
  void setButtonDisabled(bool disabled);
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  bool hovering() const { return hovering_; }

 protected:
  CapsuleButton(std::string title, bool disabled, std::function<void()> action, QWidget* parent);

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool hits(const QPointF& point) const;

  std::string title_;
  bool disabled_;
  std::function<void()> action_;
  bool hovering_ = false;
  bool pressed_ = false;
};

// The run button: a filled accent capsule at least 140 px wide.
class PrimaryButton : public CapsuleButton {
 public:
  PrimaryButton(std::string title, bool disabled, std::function<void()> action,
                QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The opacity of the accent fill in the button's current state.
  double fillOpacity() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A quiet outlined capsule with a small symbol before its title.
class SecondaryButton : public CapsuleButton {
 public:
  // `systemImage` names the symbol; "arrow.up.right.square" (a square with
  // an arrow out of it to the upper right) is the one the window uses, and an
  // unknown name shows no symbol.
  SecondaryButton(std::string title, std::string systemImage, bool disabled,
                  std::function<void()> action, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double symbolSize() const;

  std::string systemImage_;
};

}  // namespace ostvale::app
