/*
 * Paints the main window's pictures with QPainter at any requested size. Every coordinate is a
 * fraction of the target size, so each drawing scales. background fills a sky gradient with a
 * near-hard step at about a third of the height, then adds rings and a wavy band. paintLogo draws
 * on a caller's painter inside a square of side s, and both logo and paintIcon build on it; arrow
 * stands alone.
 */
#include "app/MainFrmArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace MainFrmArt {

QPixmap background(const QSize& size)
{
    // The pixmap starts uninitialised; the opaque gradient fill below covers every pixel.
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0.0, QColor(0x2f, 0x6d, 0xb5));
    // The stops at 0.32 and 0.33 nearly coincide, which gives an almost sharp edge between the
    // banner and the lighter body.
    sky.setColorAt(0.32, QColor(0x8d, 0xb9, 0xe6));
    sky.setColorAt(0.33, QColor(0xee, 0xf4, 0xfb));
    sky.setColorAt(1.0, QColor(0xd6, 0xe4, 0xf3));
    p.fillRect(pix.rect(), sky);

    // Soft rings in the banner.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // Each ring moves 60 px left and 8 px down and shrinks by 8. For example, i=0 is centred
        // at (w-70, 20) with radius 70, and i=3 at (w-250, 44) with radius 46. The gradient radius
        // equals the ellipse radius, so the glow fades to zero alpha at the edge.
        QRadialGradient glow(QPointF(size.width() - 70 - i * 60, 20 + i * 8), 70 - i * 8);
        glow.setColorAt(0.0, QColor(255, 255, 255, 70));
        glow.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setBrush(glow);
        p.drawEllipse(QPointF(size.width() - 70 - i * 60, 20 + i * 8), 70 - i * 8, 70 - i * 8);
    }

    // A band under the buttons, waved.
    QPainterPath wave;
    // The band's height is truncated to int; for a height of 300 it gives 210.
    const int y = size.height() * 0.70;
    wave.moveTo(0, y);
    wave.cubicTo(size.width() * 0.3, y - 18, size.width() * 0.6, y + 18, size.width(), y - 6);
    wave.lineTo(size.width(), size.height());
    wave.lineTo(0, size.height());
    wave.closeSubpath();
    // The gradient starts 20 px above y, so the wave's crest, which rises at most about 18 px,
    // lies inside it.
    QLinearGradient band(0, y - 20, 0, size.height());
    band.setColorAt(0.0, QColor(0xc3, 0xd8, 0xef));
    band.setColorAt(1.0, QColor(0xa9, 0xc6, 0xe6));
    p.setBrush(band);
    p.drawPath(wave);
    return pix;
}

void paintLogo(QPainter& p, qreal s)
{
    // save and restore keep the hint, pen and brush from leaking into the caller's painter;
    // paintIcon also relies on this to undo its translate.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A sheet of paper with lines and a red seal: the received invoice.
    QRectF sheet(s * 0.14, s * 0.06, s * 0.62, s * 0.82);
    // Pen widths scale with s, so the strokes keep their proportions at every size.
    p.setPen(QPen(QColor(0x30, 0x50, 0x80), s / 32.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(sheet, s * 0.06, s * 0.06);
    p.setPen(QPen(QColor(0x7a, 0x96, 0xc0), s / 24.0));
    for (int i = 0; i < 4; ++i) {
        const qreal ly = sheet.top() + s * (0.16 + i * 0.13);
        p.drawLine(QPointF(sheet.left() + s * 0.08, ly), QPointF(sheet.right() - s * 0.08, ly));
    }
    p.setPen(QPen(QColor(0xc8, 0x20, 0x20), s / 18.0));
    p.setBrush(QColor(255, 255, 255, 0));
    // The seal, radius 0.22s around (0.68s, 0.70s), reaches 0.90s right and 0.92s down, past the
    // sheet's edges at 0.76s and 0.88s, but stays inside the square.
    const QPointF c(s * 0.68, s * 0.70);
    p.drawEllipse(c, s * 0.22, s * 0.22);
    // The tick of a certified invoice.
    QPainterPath tick;
    tick.moveTo(c + QPointF(-s * 0.11, 0));
    tick.lineTo(c + QPointF(-s * 0.02, s * 0.09));
    tick.lineTo(c + QPointF(s * 0.12, -s * 0.09));
    p.drawPath(tick);
    p.restore();
}

QPixmap logo(int side)
{
    QPixmap pix(side, side);
    // The transparent fill leaves only the logo's own pixels opaque.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    paintLogo(p, side);
    return pix;
}

void paintIcon(QPainter& p, qreal s)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The window's banner sky as a rounded tile, the logo on it.
    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0.0, QColor(0x2f, 0x6d, 0xb5));
    sky.setColorAt(1.0, QColor(0x8d, 0xb9, 0xe6));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.18, s * 0.18);
    // After the shift, the logo's 0.80s square spans 0.12s to 0.92s across and 0.10s to 0.90s
    // down, inside the tile, which spans 0.03s to 0.97s.
    p.translate(s * 0.12, s * 0.10);
    paintLogo(p, s * 0.80);
    p.restore();
}

QPixmap arrow(const QSize& size)
{
    QPixmap pix(size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    QPainterPath path;
    // The shaft spans 0.38 to 0.62 of the height and the head 0.18 to 0.82, with the tip at 0.95
    // of the width, all centred vertically.
    path.moveTo(w * 0.05, h * 0.38);
    path.lineTo(w * 0.55, h * 0.38);
    path.lineTo(w * 0.55, h * 0.18);
    path.lineTo(w * 0.95, h * 0.5);
    path.lineTo(w * 0.55, h * 0.82);
    path.lineTo(w * 0.55, h * 0.62);
    path.lineTo(w * 0.05, h * 0.62);
    path.closeSubpath();
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0.0, QColor(0x9c, 0xc2, 0xea));
    g.setColorAt(1.0, QColor(0x2f, 0x6d, 0xb5));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    return pix;
}

}  // namespace MainFrmArt
