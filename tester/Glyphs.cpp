/*
 * Paints the tester's button glyphs and program icon with QPainter, in coordinates of a 16 x 16
 * picture. A glyph function hands its drawing code to TwoStateGlyph, which runs it once and sets
 * the result beside a greyed copy. TesterIcon skips that step and runs the envelope drawing under
 * a scaled painter, so the icon has no disabled half.
 */
#include "tester/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <numbers>

namespace tester {
namespace {

constexpr int kPicture = 16;

const QColor kGreen(0x2E, 0x9E, 0x3E);
const QColor kDarkGreen(0x1B, 0x6E, 0x28);
const QColor kOutline(0x40, 0x40, 0x40);

// The disabled picture: the same shape in light greys, so it reads as inactive on a
// button face without losing its outline.
QImage Greyed(const QImage& picture) {
  // ARGB32 keeps colour and alpha apart, so the loop can replace the grey level of a pixel and
  // leave its alpha as it was.
  QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      // Squeezes brightness into 112 to 208: black gives 112, white 208, and the outline's 0x40
      // gives 112 + 64 * 96 / 255 = 136.
      int level = 112 + qGray(line[x]) * 96 / 255;
      line[x] = qRgba(level, level, level, qAlpha(line[x]));
    }
  }
  return grey;
}

QImage TwoStateGlyph(const std::function<void(QPainter&)>& draw) {
  QImage picture(kPicture, kPicture, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  {
    // The inner block ends this painter before the picture is read below.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
  }
  QImage glyph(2 * kPicture, kPicture, QImage::Format_ARGB32);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  painter.drawImage(0, 0, picture);
  painter.drawImage(kPicture, 0, Greyed(picture));
  return glyph;
}

void DrawEnvelope(QPainter& painter, const QRectF& body) {
  painter.setPen(QPen(kOutline, 1));
  painter.setBrush(QColor(0xFF, 0xFF, 0xF4));
  painter.drawRect(body);
  // The flap is a V whose tip lies 60% down the body: for a body 9 high with its top at 3.5, at y
  // = 8.9.
  QPolygonF flap{body.topLeft(), QPointF(body.center().x(), body.top() + body.height() * 0.6), body.topRight()};
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(flap);
}

QPolygonF Burst(QPointF centre, double outer, double inner, int points) {
  QPolygonF star;
  for (int i = 0; i < 2 * points; ++i) {
    // Corners alternate between the outer and inner radius, so 7 points make 14 corners, pi / 7
    // apart. As y grows downwards, starting at -pi / 2 puts the first point at the top.
    double angle = i * std::numbers::pi / points - std::numbers::pi / 2;
    double radius = i % 2 == 0 ? outer : inner;
    star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  return star;
}

void DrawEnvelopeWithBurst(QPainter& painter) {
  DrawEnvelope(painter, QRectF(0.5, 5.5, 12, 8.5));
  painter.setPen(QPen(QColor(0xC0, 0x90, 0x00), 0.8));
  painter.setBrush(QColor(0xFF, 0xE0, 0x20));
  // Drawn last to cover the envelope's corner. The top point reaches y = 4.5 - 4.3 = 0.2, just
  // inside the picture.
  painter.drawPolygon(Burst(QPointF(11.5, 4.5), 4.3, 1.9, 7));
}

}  // namespace

QImage PublishGlyph() {
  return TwoStateGlyph([](QPainter& painter) {
    painter.setPen(QPen(kDarkGreen, 1));
    painter.setBrush(kGreen);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF{{4, 6.8}, {8, 6.8}, {8, 4}, {12, 8}, {8, 12}, {8, 9.2}, {4, 9.2}});
  });
}

QImage UnpublishGlyph() {
  return TwoStateGlyph([](QPainter& painter) {
    painter.setPen(QPen(kOutline, 1));
    painter.setBrush(QColor(0xC8, 0xC8, 0xC8));
    painter.drawRect(QRectF(6, 1, 4, 1.5));                                          // handle
    painter.drawRect(QRectF(2.5, 2.5, 11, 2));                                       // lid
    painter.drawPolygon(QPolygonF{{3.5, 4.5}, {12.5, 4.5}, {11.5, 15}, {4.5, 15}});  // bin
    // The recycling mark: a nearly closed ring of an arrow on the bin's front.
    QPointF centre(8, 9.8);
    double radius = 2.6;
    QPainterPath ring;
    // Moves to the arc's start first; otherwise arcTo would join it to the path's origin with a
    // line.
    ring.arcMoveTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90);
    // From 90 degrees, the top, a sweep of 270 counter-clockwise ends at the right, which is where
    // the arrow head goes.
    ring.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90, 270);
    painter.setPen(QPen(kGreen, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGreen);
    QPointF tip = centre + QPointF(radius, 0);
    // The ring runs counter-clockwise, so at its end on the right it points upwards.
    painter.drawPolygon(QPolygonF{tip + QPointF(-1.8, 0.6), tip + QPointF(1.8, 0.6), tip + QPointF(0, -1.8)});
  });
}

QImage BroadcastGlyph() {
  return TwoStateGlyph([](QPainter& painter) { DrawEnvelope(painter, QRectF(1.5, 3.5, 13, 9)); });
}

QImage BroadcastManyGlyph() { return TwoStateGlyph(DrawEnvelopeWithBurst); }

QImage TesterIcon(int size) {
  QImage icon(size, size, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  // The glyph's picture, 16 x 16 with a pixel to spare at the edges, fills the icon.
  painter.scale(size / 16.0, size / 16.0);
  DrawEnvelopeWithBurst(painter);
  return icon;
}

}  // namespace tester
