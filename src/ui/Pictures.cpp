#include "ui/Pictures.h"

#include <QPainter>
#include <QPolygon>

// Drawn with the sixteen classic palette colours, pixel-aligned, no smoothing.

QPixmap OpenPicture()
{
    QPixmap Pix(18, 18);
    Pix.fill(Qt::transparent);
    QPainter P(&Pix);
    P.setRenderHint(QPainter::Antialiasing, false);
    const QColor Dark(0, 0, 0), Olive(128, 128, 0), Yellow(255, 255, 0), Gray(128, 128, 128);
    // Back of the folder with its tab.
    P.setPen(Dark);
    P.setBrush(Olive);
    P.drawPolygon(QPolygon({QPoint(1, 4), QPoint(6, 4), QPoint(7, 5), QPoint(13, 5), QPoint(13, 8),
                            QPoint(1, 15)}));
    // Opened front flap.
    P.setBrush(Yellow);
    P.drawPolygon(QPolygon({QPoint(4, 8), QPoint(17, 8), QPoint(13, 15), QPoint(1, 15)}));
    // A sheet sticking out of the folder.
    P.setPen(Gray);
    P.drawLine(8, 2, 12, 2);
    P.drawLine(12, 2, 12, 4);
    P.drawLine(14, 1, 16, 3);
    P.drawLine(16, 3, 16, 6);
    return Pix;
}

QPixmap SavePicture()
{
    QPixmap Pix(18, 18);
    Pix.fill(Qt::transparent);
    QPainter P(&Pix);
    P.setRenderHint(QPainter::Antialiasing, false);
    const QColor Dark(0, 0, 0), Navy(0, 0, 128), Silver(192, 192, 192), White(255, 255, 255);
    // Disk body.
    P.setPen(Dark);
    P.setBrush(Navy);
    P.drawPolygon(QPolygon({QPoint(2, 2), QPoint(15, 2), QPoint(16, 3), QPoint(16, 16), QPoint(2, 16)}));
    // Label area.
    P.setBrush(White);
    P.drawRect(4, 2, 10, 6);
    P.setPen(Silver);
    P.drawLine(6, 4, 12, 4);
    P.drawLine(6, 6, 12, 6);
    // Shutter with its window.
    P.setPen(Dark);
    P.setBrush(Silver);
    P.drawRect(5, 11, 8, 5);
    P.setBrush(Navy);
    P.drawRect(6, 12, 2, 3);
    return Pix;
}
