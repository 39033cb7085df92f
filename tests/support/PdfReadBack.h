#pragma once

// A PDF read back by poppler's command-line tools: its text (of one page
// or of all), its number of pages and its fonts.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct PdfFont {
    QString name;
    bool embedded = false;
};

// stdout of a poppler tool; empty when it failed (the caller's checks then fail).
inline QString RunPoppler(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of page (from 1), or of every page for 0, laid out in lines.
inline QString PdfText(const QString& path, int page = 0)
{
    QStringList args = {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << path << QStringLiteral("-");
    return RunPoppler(QStringLiteral("pdftotext"), args);
}

inline int PdfPages(const QString& path)
{
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = pages.match(RunPoppler(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QList<PdfFont> PdfFonts(const QString& path)
{
    QList<PdfFont> fonts;
    // name type encoding emb sub uni object ID: the three yes/no columns
    // and the two numbers end each line.
    const QRegularExpression row(
        QStringLiteral("^(\\S+)\\s.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    for (const QString& line : RunPoppler(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            fonts.append({m.captured(1), m.captured(2) == u"yes"});
    }
    return fonts;
}

// The text with every run of blanks made one blank: pdftotext -layout pads
// columns with as many as it likes, and gives a full-width blank as a blank.
inline QString Squeezed(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("[ \\t\\x{3000}]+")), QStringLiteral(" "));
}
