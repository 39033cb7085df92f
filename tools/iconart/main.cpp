// fprz-iconart OUTPUT_FOLDER SIZE...
//
// Draws the program's icon into a hicolor theme tree: OUTPUT_FOLDER/
// <SIZE>x<SIZE>/apps/fprz.png for each SIZE (32-bit, transparent corners)
// and OUTPUT_FOLDER/scalable/apps/fprz.svg, all from the one drawing of the
// main window's art.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QTextStream>

#include "app/MainFrmArt.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        err << "usage: fprz-iconart OUTPUT_FOLDER SIZE..." << Qt::endl;
        return 2;
    }
    const QDir out(args[1]);
    for (int i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            err << "not an icon size: " << args[i] << Qt::endl;
            return 2;
        }
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            MainFrmArt::paintIcon(p, size);
        }
        if (!out.mkpath(dir) || !image.save(out.filePath(dir + QStringLiteral("/fprz.png")))) {
            err << "cannot write " << out.filePath(dir) << Qt::endl;
            return 1;
        }
    }
    const int side = 256;  // the SVG's own units; it scales to any size
    if (!out.mkpath(QStringLiteral("scalable/apps")))
        return 1;
    QSvgGenerator svg;
    svg.setFileName(out.filePath(QStringLiteral("scalable/apps/fprz.svg")));
    svg.setSize(QSize(side, side));
    svg.setViewBox(QRect(0, 0, side, side));
    svg.setTitle(QStringLiteral("fprz"));
    {
        QPainter p;
        if (!p.begin(&svg)) {
            err << "cannot write the SVG" << Qt::endl;
            return 1;
        }
        MainFrmArt::paintIcon(p, side);
    }
    return 0;
}
