// SPDX-License-Identifier: GPL-3.0-or-later
#include "drawing.h"

#include <QFont>
#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace assetgen {

// An opaque canvas in premultiplied ARGB32, a format QPainter draws on directly.
QImage canvas(int width, int height, QColor fill) {
  QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill.rgb());
  return img;
}

// A fully transparent layer for drawing one sprite, which stamp later flattens onto a sheet.
QImage layer(int width, int height) {
  QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// Returns straight ARGB32. Alpha is divided out by hand only when the input is premultiplied; any
// other input is just converted.
QImage unpremultiplied(const QImage& picture) {
  // Converting among straight (or opaque) formats, and among premultiplied
  // ones, only moves bytes about.
  if (picture.pixelFormat().premultiplied() != QPixelFormat::Premultiplied)
    return picture.convertToFormat(QImage::Format_ARGB32);
  // Brings any premultiplied format to ARGB32_Premultiplied so that each scanline can be read as
  // QRgb values.
  const QImage premultiplied = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage straight(premultiplied.size(), QImage::Format_ARGB32);
  for (int y = 0; y < premultiplied.height(); ++y) {
    const QRgb* from = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
    QRgb* to = reinterpret_cast<QRgb*>(straight.scanLine(y));
    for (int x = 0; x < premultiplied.width(); ++x) {
      const int a = qAlpha(from[x]);
      // c * 255 / a, rounded to nearest with halves up.
      auto channel = [a](int c) { return a == 0 ? 0 : std::min(255, (2 * 255 * c + a) / (2 * a)); };
      to[x] = qRgba(channel(qRed(from[x])), channel(qGreen(from[x])), channel(qBlue(from[x])), a);
    }
  }
  return straight;
}

// Copies the sprite into the sheet at (x0, y0). Each visible pixel is blended over the matte
// colour, and every other pixel is written as the key colour.
void stamp(QImage& sheet, const QImage& sprite, int x0, int y0, QColor matte, QColor key) {
  const QImage src = unpremultiplied(sprite);
  const QRgb keyed = key.rgb();
  for (int y = 0; y < src.height(); ++y) {
    for (int x = 0; x < src.width(); ++x) {
      const QRgb s = src.pixel(x, y);
      const int a = qAlpha(s);
      QRgb out = keyed;
      // Nearly transparent edge pixels would only leave a halo: drop them.
      if (a >= 40) {
        const double t = a / 255.0;
        // The result is opaque: sprite * t + matte * (1 - t), rounded. For example, alpha 128
        // gives a near even mix of sprite and matte.
        out = qRgb(int(std::lround(qRed(s) * t + matte.red() * (1 - t))),
                   int(std::lround(qGreen(s) * t + matte.green() * (1 - t))),
                   int(std::lround(qBlue(s) * t + matte.blue() * (1 - t))));
        // A blend that happens to equal the key would read as transparent. Flipping the lowest
        // green bit keeps it visible while barely changing its colour.
        if (out == keyed) out = qRgb(qRed(out), qGreen(out) ^ 1, qBlue(out));
      }
      sheet.setPixel(x0 + x, y0 + y, out);
    }
  }
}

// Turns on antialiasing and smooth transforms for all sprite drawing.
void prepare(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// QFont quietly falls back to another family when the one asked for is missing. QFontInfo reports
// the family actually resolved, so a mismatch means the font is not installed.
void require_font() {
  QFont f(QStringLiteral("IPAPGothic"));
  if (QFontInfo(f).family() != QStringLiteral("IPAPGothic"))
    throw std::runtime_error("the IPA P Gothic font (fonts-ipafont-gothic) is not installed");
}

// Lays the text out large at 200 px, measures its ink bounds, then scales and centres it into box.
// A squeeze below 1 narrows the glyphs, and the scale is the smaller of the height fit and the
// squeezed width fit, so the text fits both ways.
QPainterPath text_in_box(const QString& text, const QRectF& box, double squeeze) {
  QFont f(QStringLiteral("IPAPGothic"));
  f.setPixelSize(200);
  // With hinting and kerning off, the outline depends only on the glyph shapes and not on grid
  // fitting or pair spacing.
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  QPainterPath raw;
  raw.addText(0, 0, f, text);
  const QRectF ink = raw.boundingRect();
  const double scale = std::min(box.height() / ink.height(), box.width() / (ink.width() * squeeze));
  QTransform t;
  t.translate(box.center().x(), box.center().y());
  t.scale(scale * squeeze, scale);
  // The steps apply last to first: centre the ink on the origin, scale it, then move it to the box
  // centre.
  t.translate(-ink.center().x(), -ink.center().y());
  return t.map(raw);
}

// Suit 0 is clubs, 1 is diamonds, 2 is hearts, and any other value is spades, each drawn to fill
// b. Overlapping parts under WindingFill are merged by simplified() into a single outline.
QPainterPath suit_path(int suit, const QRectF& b) {
  const double x = b.x(), y = b.y(), w = b.width(), h = b.height();
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  auto heart = [&](bool upside_down) {
    QPainterPath q;
    // Drawn point-down; the spade is the same shape turned over.
    const double top = 0.28;
    q.moveTo(0.5, 1.0);
    q.cubicTo(0.30, 0.80, 0.0, 0.58, 0.0, top);
    q.cubicTo(0.0, 0.02, 0.40, -0.04, 0.5, 0.20);
    q.cubicTo(0.60, -0.04, 1.0, 0.02, 1.0, top);
    q.cubicTo(1.0, 0.58, 0.70, 0.80, 0.5, 1.0);
    q.closeSubpath();
    QTransform t;
    if (upside_down) {
      t.translate(x, y + h * 0.78);
      t.scale(w, -h * 0.78);
    } else {
      t.translate(x, y);
      t.scale(w, h);
    }
    return t.map(q);
  };
  // A flared stem that runs from 55 percent of the height to the bottom edge, where it is 56
  // percent of the width across.
  auto stem = [&]() {
    QPainterPath s;
    s.moveTo(x + w * 0.5, y + h * 0.55);
    s.cubicTo(x + w * 0.52, y + h * 0.80, x + w * 0.62, y + h * 0.94, x + w * 0.78, y + h);
    s.lineTo(x + w * 0.22, y + h);
    s.cubicTo(x + w * 0.38, y + h * 0.94, x + w * 0.48, y + h * 0.80, x + w * 0.5, y + h * 0.55);
    s.closeSubpath();
    return s;
  };
  switch (suit) {
    case 0: {  // clubs: three leaves and a stem
      // Each leaf has a radius of a quarter of the width. One sits at the top and two sit at 56
      // percent of the height, touching the sides.
      const double r = w * 0.25;
      p.addEllipse(QPointF(x + w * 0.5, y + r), r, r);
      p.addEllipse(QPointF(x + r, y + h * 0.56), r, r);
      p.addEllipse(QPointF(x + w - r, y + h * 0.56), r, r);
      // A bar that bridges the gap between the three leaves.
      p.addRect(QRectF(x + w * 0.40, y + h * 0.30, w * 0.20, h * 0.30));
      p.addPath(stem());
      break;
    }
    case 1: {  // diamonds, slightly waisted
      p.moveTo(x + w * 0.5, y);
      p.quadTo(x + w * 0.72, y + h * 0.30, x + w, y + h * 0.5);
      p.quadTo(x + w * 0.72, y + h * 0.70, x + w * 0.5, y + h);
      p.quadTo(x + w * 0.28, y + h * 0.70, x, y + h * 0.5);
      p.quadTo(x + w * 0.28, y + h * 0.30, x + w * 0.5, y);
      p.closeSubpath();
      break;
    }
    case 2:
      p.addPath(heart(false));
      break;
    default:
      p.addPath(heart(true));
      p.addPath(stem());
      break;
  }
  return p.simplified();
}

// The stroke is drawn first, so the fill covers its inner half and only the outer half shows as an
// outline. save and restore hand the caller's pen back unchanged.
void fill_outlined(QPainter& p, const QPainterPath& path, QColor fill, QColor outline, double width) {
  p.save();
  if (width > 0) {
    QPen pen(outline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(path, pen);
  }
  p.fillPath(path, fill);
  p.restore();
}

namespace {

// Returns 1/n! as a double; any n below 2 gives 1.
constexpr double inverse_factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return 1 / f;
}

// sin r and cos r for |r| <= pi/4 by their Taylor series up to r^19 (what is
// left out is below 1e-22), summed small terms first, the leading terms last
// so that their rounding decides the result.
double sin_near_zero(double r) {
  const double z = r * r;
  double tail = 0;  // -1/3! + z/5! - z^2/7! ...
  // Horner's rule from k = 9 down adds the smallest terms first. Odd k gives a negative sign, so k
  // = 1 contributes -1/3!.
  for (int k = 9; k >= 1; --k) tail = tail * z + (k % 2 ? -1 : 1) * inverse_factorial(2 * k + 1);
  return r + r * z * tail;
}

double cos_near_zero(double r) {
  const double z = r * r;
  double tail = 0;  // 1/4! - z/6! + z^2/8! ...
  for (int k = 9; k >= 2; --k) tail = tail * z + (k % 2 ? -1 : 1) * inverse_factorial(2 * k);
  const double half_z = 0.5 * z, w = 1 - half_z;
  // w = 1 - z/2 is rounded, and ((1 - w) - half_z) recovers that rounding error. The error is
  // added back together with z^2 * tail, so the leading terms are rounded last.
  return w + (((1 - w) - half_z) + z * z * tail);
}

// x = quarter * pi/2 + rest with |rest| <= pi/4. pi/2 is taken in three parts;
// the first two have 33 bits each, so that their products with a small whole
// count of quarters are exact.
struct Reduced {
  int quarter;  // 0..3
  double rest;
};

Reduced reduce(double x) {
  constexpr double half_pi_1 = 1.57079632673412561417e+00;
  constexpr double half_pi_2 = 6.07710050630396597660e-11;
  constexpr double half_pi_3 = 2.02226624879595063154e-21;
  // q is the nearest whole number of quarter turns. For example, x = 3 gives 3 * 0.6366, about
  // 1.91, so q = 2 and rest = 3 - pi, about -0.1416.
  const double q = std::nearbyint(x * (2 / std::numbers::pi));
  const double rest = ((x - q * half_pi_1) - q * half_pi_2) - q * half_pi_3;
  // Brings q into 0..3 even when it is negative: q = -1 gives (-1 % 4 + 4) % 4 = 3.
  return {int((static_cast<long long>(q) % 4 + 4) % 4), rest};
}

}  // namespace

// sin(q * pi/2 + r) cycles through sin r, cos r, -sin r and -cos r as q goes from 0 to 3. For x =
// 3 this gives -sin(-0.1416), about 0.1411.
double portable_sin(double radians) {
  const Reduced x = reduce(radians);
  switch (x.quarter) {
    case 0: return sin_near_zero(x.rest);
    case 1: return cos_near_zero(x.rest);
    case 2: return -sin_near_zero(x.rest);
    default: return -cos_near_zero(x.rest);
  }
}

// cos(q * pi/2 + r) cycles through cos r, -sin r, -cos r and sin r as q goes from 0 to 3.
double portable_cos(double radians) {
  const Reduced x = reduce(radians);
  switch (x.quarter) {
    case 0: return cos_near_zero(x.rest);
    case 1: return -sin_near_zero(x.rest);
    case 2: return -cos_near_zero(x.rest);
    default: return sin_near_zero(x.rest);
  }
}

// Uses the series above rather than the standard library's sin and cos. The matrix (c, s, -s, c)
// has the same layout as QTransform::rotate, so positive degrees turn clockwise on y-down images.
QTransform rotation(double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = portable_cos(a), s = portable_sin(a);
  return QTransform(c, s, -s, c, 0, 0);
}

// A linear blend in floating-point RGB: t = 0 gives a, t = 1 gives b, and 0.5 gives the midpoint.
// Alpha is not mixed, so the result is opaque.
QColor mix(QColor a, QColor b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

}  // namespace assetgen
