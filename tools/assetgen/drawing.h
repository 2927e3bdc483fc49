// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small drawing helpers shared by the sheet painters.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>

namespace assetgen {

// An opaque RGB canvas filled with one colour.
QImage canvas(int width, int height, QColor fill);

// A transparent layer to paint one sprite on, antialiased.
QImage layer(int width, int height);

// The picture with straight (not premultiplied) alpha, in ARGB32, divided out
// in integers with halves rounded up. Every translucent pixel the generator
// reads goes through here, never through QImage::convertToFormat: Qt divides
// with the processor's approximate reciprocal, whose last bits differ from one
// maker to another, so a colour exactly halfway between two values rounded
// one way on one machine and the other way on the next.
QImage unpremultiplied(const QImage& picture);

// Copies a sprite layer onto a sheet at (x, y). Covered pixels are blended
// over `matte`, the colour the sprite will usually be drawn on, so its soft
// edges suit that ground; uncovered pixels become `key`. No covered pixel ends
// up exactly equal to the key.
void stamp(QImage& sheet, const QImage& sprite, int x, int y, QColor matte, QColor key);

// A painter set up for antialiased drawing.
void prepare(QPainter& p);

// The outline of a text in IPA P Gothic, scaled so that its ink fills `box`'s
// height (and at most its width), centred in the box. `squeeze` narrows it.
QPainterPath text_in_box(const QString& text, const QRectF& box, double squeeze = 1.0);

// Suit symbols 0 clubs, 1 diamonds, 2 hearts, 3 spades, filling `box`.
QPainterPath suit_path(int suit, const QRectF& box);

// Fills a path and strokes its outline, for glyphs that must stay bold.
void fill_outlined(QPainter& p, const QPainterPath& path, QColor fill, QColor outline, double width);

// Sine and cosine by plain arithmetic, the same to the last bit on every
// machine. The C library's are not: it picks a build by processor (with FMA
// or without), the builds differ in the last bit now and then, and a last bit
// of a turned shape's corner can move an edge pixel. Every angle that places
// something in a picture goes through these.
double portable_sin(double radians);
double portable_cos(double radians);

// The turn QPainter::rotate(degrees) makes, from the portable sine and cosine
// (QPainter::rotate takes the C library's). Combine it with setTransform(.., true).
QTransform rotation(double degrees);

// Mixes two colours; t = 0 gives a, 1 gives b.
QColor mix(QColor a, QColor b, double t);

// Throws if the IPA P Gothic font is not available.
void require_font();

}  // namespace assetgen
