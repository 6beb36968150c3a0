/*
 * Draws the tool bar's pictures at run time with QPainter. ToolBarImage sets up a transparent
 * pixmap and a dark two-pixel pen, then picks the shape by index; magnifier and arrow serve
 * several indices through their flags and take their colour from that pen.
 */
#include "viewer/app/toolbar_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void magnifier(QPainter& p, bool plus) {
  p.drawEllipse(QRectF(3, 3, 13, 13));
  p.drawLine(QPointF(14, 14), QPointF(21, 21));
  p.drawLine(QPointF(6, 9.5), QPointF(13, 9.5));
  if (plus) p.drawLine(QPointF(9.5, 6), QPointF(9.5, 13));
}

// A triangle pointing left or right, with a bar for first and last.
void arrow(QPainter& p, bool right, bool bar) {
  QPainterPath path;
  if (right) {
    path.moveTo(7, 5);
    path.lineTo(17, 12);
    path.lineTo(7, 19);
  } else {
    path.moveTo(17, 5);
    path.lineTo(7, 12);
    path.lineTo(17, 19);
  }
  path.closeSubpath();
  p.fillPath(path, p.pen().color());
  // The bar stands beyond the tip: x 18 to 20.5 against a tip at 17, or 3.5 to 6 against a tip at
  // 7.
  if (bar) p.fillRect(right ? QRectF(18, 5, 2.5, 14) : QRectF(3.5, 5, 2.5, 14), p.pen().color());
}

}  // namespace

QIcon ToolBarImage(int index) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 2));
  switch (index) {
    case 0:  // a printer
      p.drawRect(QRectF(3, 9, 18, 9));
      p.drawRect(QRectF(7, 3, 10, 6));
      // The white sheet covers part of the body's lower edge, so it is drawn after the body.
      p.fillRect(QRectF(7, 15, 10, 6), Qt::white);
      p.drawRect(QRectF(7, 15, 10, 6));
      break;
    case 2: magnifier(p, false); break;
    case 3:  // a page
      p.drawRect(QRectF(6, 3, 12, 18));
      p.drawLine(QPointF(9, 8), QPointF(15, 8));
      p.drawLine(QPointF(9, 12), QPointF(15, 12));
      break;
    case 4: magnifier(p, true); break;
    case 5: arrow(p, false, true); break;
    case 6: arrow(p, false, false); break;
    case 7: arrow(p, true, false); break;
    case 8: arrow(p, true, true); break;
    default: break;
  }
  return QIcon(pixmap);
}
