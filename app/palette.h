#pragma once

// The window's colours. Every one is an explicit sRGB value painted over the
// window's own near-black background: none follows the desktop's light or
// dark setting.

#include <QColor>

namespace ostvale::app::palette {

// Pure white at the given opacity, the base of most text and fill colours.
inline QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// Measured values, the primary button, the progress fill, the chip name, a
// sent upload.
inline const QColor accent = QColor::fromRgbF(0.2f, 0.83f, 0.6f);
// Titles, metric labels, large token rates.
inline const QColor textStrong = white(0.95);
// Body text, the secondary button, the phase caption.
inline const QColor textBody = white(0.8);
// Secondary labels, units, idle status text.
inline const QColor textMuted = white(0.52);
// Captions, section captions, footnotes, absent values.
inline const QColor textFaint = white(0.34);
// Fill of the metrics card.
inline const QColor cardFill = white(0.05);
// Card outlines, dividers, the secondary button's outline.
inline const QColor cardStroke = white(0.08);

// Colours used in one place each.
inline const QColor primaryButtonTitle = QColor::fromRgbF(0.01f, 0.10f, 0.08f);
inline const QColor uploadFailed = QColor::fromRgbF(1.0f, 0.46f, 0.43f);
inline const QColor backgroundTop = QColor::fromRgbF(0.06f, 0.08f, 0.13f);
inline const QColor backgroundBottom = QColor::fromRgbF(0.03f, 0.04f, 0.07f);
inline const QColor previewBackground = QColor::fromRgbF(0.05f, 0.06f, 0.09f);

}  // namespace ostvale::app::palette
