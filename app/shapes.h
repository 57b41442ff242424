#pragma once

// The window's shapes: rounded rectangles with continuous corners, capsules,
// the card frame and the divider.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace ostvale::app {

inline constexpr double kCardRadius = 14;   // every card
inline constexpr double kInnerRadius = 10;  // shapes inside a card

// A rounded rectangle whose corners blend into the edges with continuous
// curvature rather than meeting them as circular arcs. A rectangle too small
// for such corners gets circular ones, the radius capped at half its
// shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// A rectangle whose two short ends are rounded over their full height.
QPainterPath capsule(const QRectF& rect);

// A 1 px stroke just inside the edge of the rounded rectangle `rect` with
// `radius` (a capsule when the radius is half the height): the stroke never
// enlarges the shape.
void paintInsetOutline(QPainter& painter, const QRectF& rect, double radius, const QColor& colour);

// The card frame: a continuous rounded rectangle of radius 14 filled with
// `fill`, outlined inside in cardStroke.
void paintCardFrame(QPainter& painter, const QRectF& rect, const QColor& fill);

// A horizontal hairline in cardStroke along the top of `rect`: one device
// pixel high.
void paintDivider(QPainter& painter, const QRectF& rect);

}  // namespace ostvale::app
