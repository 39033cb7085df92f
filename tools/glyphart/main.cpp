// fprz-glyphart OUTPUT_FOLDER
//
// Draws the pictures of the main window's four buttons and saves them as
// 24-bit BMPs, 98 pixels wide, on white: white is the buttons' transparent
// colour, so the pictures keep pure white for the ground only and have
// hard outer edges (a soft edge would leave a pale fringe on the window's
// background). Run once; the BMPs are kept in controls/glyphs/. BMP, not
// PNG: the main window reads them while the program starts, and a BMP
// stored uncompressed in the resources is read without decoding.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cmath>
#include <functional>

namespace {

const QColor Paper(250, 250, 244);  // never pure white

using Motif = std::function<void(QPainter&, const QRectF& disc)>;

// A ringed disc with the motif inside, flattened onto white.
QImage picture(int height, const QColor& base, const Motif& motif)
{
    const int width = 98;
    QImage art(width, height, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = height - 4;
        const QRectF disc((width - d) / 2.0, 2, d, d);
        // A ribbon behind the disc, as wide as the picture.
        QPainterPath ribbon;
        ribbon.addRoundedRect(QRectF(3, height * 0.36, width - 6, height * 0.28), 6, 6);
        p.fillPath(ribbon, base.darker(135));
        p.setPen(QPen(base.darker(170), 2));
        p.setBrush(Paper);
        p.drawEllipse(disc);
        QRadialGradient shade(disc.center() - QPointF(d * 0.18, d * 0.2), d * 0.6);
        shade.setColorAt(0, base.lighter(135));
        shade.setColorAt(1, base.darker(115));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawEllipse(disc.adjusted(5, 5, -5, -5));
        motif(p, disc.adjusted(5, 5, -5, -5));
    }
    QImage out(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QColor c = QColor::fromRgba(art.pixel(x, y));  // not premultiplied
            QColor solid = c.alpha() < 128 ? QColor(Qt::white) : QColor(c.red(), c.green(), c.blue());
            if (c.alpha() >= 128 && solid == QColor(Qt::white))
                solid = Paper;
            out.setPixelColor(x, y, solid);
        }
    return out;
}

void gear(QPainter& p, const QRectF& r)
{
    const QPointF c = r.center();
    const qreal outer = r.width() * 0.36, inner = r.width() * 0.27;
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        const qreal rad = i % 2 == 0 ? outer : inner;
        const QPointF p0 = c + QPointF(std::cos(a0) * rad, std::sin(a0) * rad);
        const QPointF p1 = c + QPointF(std::cos(a1) * rad, std::sin(a1) * rad);
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, r.width() * 0.11, r.width() * 0.11);
    p.fillPath(path.subtracted(hole), Paper);
}

void envelope(QPainter& p, const QRectF& r)
{
    const QRectF e(r.left() + r.width() * 0.18, r.top() + r.height() * 0.3, r.width() * 0.64, r.height() * 0.42);
    p.setPen(QPen(QColor(60, 90, 60), 1.5));
    p.setBrush(Paper);
    p.drawRect(e);
    p.drawPolyline(QPolygonF({e.topLeft(), QPointF(e.center().x(), e.center().y() + 2), e.topRight()}));
    // the arrow coming in from above
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 40));
    const qreal x = e.center().x();
    p.drawPolygon(QPolygonF({QPointF(x - 4, r.top() + 2), QPointF(x + 4, r.top() + 2), QPointF(x + 4, e.top() - 4),
                             QPointF(x + 9, e.top() - 4), QPointF(x, e.top() + 5), QPointF(x - 9, e.top() - 4),
                             QPointF(x - 4, e.top() - 4)}));
}

void sheet(QPainter& p, const QRectF& r, const QColor& ink)
{
    const QRectF s(r.left() + r.width() * 0.26, r.top() + r.height() * 0.16, r.width() * 0.44, r.height() * 0.64);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Paper);
    p.drawRect(s);
    for (int i = 1; i <= 4; ++i) {
        const qreal y = s.top() + s.height() * i / 6.0;
        p.drawLine(QPointF(s.left() + 4, y), QPointF(s.right() - 4, y));
    }
}

void certified(QPainter& p, const QRectF& r)
{
    sheet(p, r, QColor(120, 60, 20));
    p.setPen(QPen(QColor(200, 30, 30), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center() + QPointF(r.width() * 0.1, r.height() * 0.12);
    p.drawPolyline(QPolygonF({c + QPointF(-10, 0), c + QPointF(-3, 8), c + QPointF(12, -10)}));
}

void maintained(QPainter& p, const QRectF& r)
{
    sheet(p, r, QColor(50, 40, 110));
    // a pencil across the sheet
    p.save();
    p.translate(r.center() + QPointF(4, 4));
    p.rotate(-45);
    p.setPen(QPen(QColor(60, 50, 30), 1));
    p.setBrush(QColor(250, 190, 50));
    p.drawRect(QRectF(-14, -3.5, 24, 7));
    p.setBrush(QColor(230, 120, 120));
    p.drawRect(QRectF(10, -3.5, 5, 7));
    p.setBrush(QColor(60, 50, 30));
    p.drawPolygon(QPolygonF({QPointF(-14, -3.5), QPointF(-20, 0), QPointF(-14, 3.5)}));
    p.restore();
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: fprz-glyphart OUTPUT_FOLDER" << Qt::endl;
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    struct Picture {
        const char* file;
        int height;
        QColor base;
        Motif motif;
    };
    const Picture pictures[] = {
        {"settings.bmp", 76, QColor(40, 100, 190), gear},
        {"receive.bmp", 70, QColor(50, 150, 80), envelope},
        {"certify.bmp", 72, QColor(220, 120, 30), certified},
        {"maintain.bmp", 65, QColor(110, 80, 180), maintained},
    };
    int failures = 0;
    for (const Picture& pic : pictures) {
        const QString path = dir.filePath(QString::fromLatin1(pic.file));
        if (!picture(pic.height, pic.base, pic.motif).save(path)) {
            QTextStream(stderr) << "fprz-glyphart: cannot write " << path << Qt::endl;
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
