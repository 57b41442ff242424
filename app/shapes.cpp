#include "app/shapes.h"

#include <QPointF>
#include <algorithm>

#include "app/palette.h"

namespace ostvale::app {
namespace {

// How far a continuous corner reaches along each edge, in radii.
constexpr double kCornerReach = 1.52866483;

struct CornerPoint {
  double along;  // toward the edge the path arrives on
  double out;    // toward the edge the path leaves on
};

// One corner as three cubic segments, from the arriving edge to the leaving
// one; the curve is symmetric about the corner's diagonal.
constexpr CornerPoint kCornerCurve[3][3] = {
    {{1.08849323, 0}, {0.86840689, 0}, {0.66993427, 0.06549600}},
    {{0.43327296, 0.14258354}, {0.14258354, 0.43327296}, {0.06549600, 0.66993427}},
    {{0, 0.86840689}, {0, 1.08849323}, {0, kCornerReach}},
};

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  double shorter = std::min(rect.width(), rect.height());
  if (radius <= 0 || shorter <= 0) {
    path.addRect(rect);
    return path;
  }
  if (2 * kCornerReach * radius > shorter) {
    double r = std::min(radius, shorter / 2);
    path.addRoundedRect(rect, r, r);
    return path;
  }
  // Clockwise from the top-left corner; each corner is its point and the unit
  // directions back along the arriving edge and forward along the leaving one.
  struct Corner {
    QPointF point, along, out;
  };
  const Corner corners[4] = {
      {rect.topLeft(), {0, 1}, {1, 0}},
      {rect.topRight(), {-1, 0}, {0, 1}},
      {rect.bottomRight(), {0, -1}, {-1, 0}},
      {rect.bottomLeft(), {1, 0}, {0, -1}},
  };
  auto at = [radius](const Corner& c, CornerPoint p) {
    return c.point + (c.along * p.along + c.out * p.out) * radius;
  };
  path.moveTo(at(corners[0], {kCornerReach, 0}));
  for (const Corner& corner : corners) {
    path.lineTo(at(corner, {kCornerReach, 0}));
    for (const auto& segment : kCornerCurve) {
      path.cubicTo(at(corner, segment[0]), at(corner, segment[1]), at(corner, segment[2]));
    }
  }
  path.closeSubpath();
  return path;
}

QPainterPath capsule(const QRectF& rect) {
  QPainterPath path;
  double r = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, r, r);
  return path;
}

void paintInsetOutline(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
  QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(continuousRoundedRect(inner, std::max(0.0, radius - 0.5)));
  painter.restore();
}

void paintCardFrame(QPainter& painter, const QRectF& rect, const QColor& fill) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawPath(continuousRoundedRect(rect, kCardRadius));
  painter.restore();
  paintInsetOutline(painter, rect, kCardRadius, palette::cardStroke);
}

void paintDivider(QPainter& painter, const QRectF& rect) {
  double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1.0 / dpr), palette::cardStroke);
}

}  // namespace ostvale::app
