// Reading back generated PDF files with poppler-utils (scripts/install-deps.sh).
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace myrk5::test {

// Output of a poppler tool, or an empty text when it could not run.
inline QString Poppler(const QString& tool, const QStringList& args, QString* error = nullptr)
{
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        if (error)
            *error = tool + QStringLiteral(" not found: install poppler-utils");
        return {};
    }
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The pages of a PDF as text laid out on a grid of characters charWidthPt wide,
// so a fixed-pitch printout reads back with its blanks. Trailing blanks of each
// line and empty lines at a page's end are dropped.
inline QList<QStringList> PdfPages(const QString& pdf, double charWidthPt, QString* error = nullptr)
{
    const QString text = Poppler(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), QStringLiteral("-fixed"), QString::number(charWidthPt), pdf, QStringLiteral("-")},
        error);
    QList<QStringList> pages;
    QStringList pageTexts = text.split(u'\f');
    if (!pageTexts.isEmpty() && pageTexts.last().trimmed().isEmpty())
        pageTexts.removeLast();
    for (const QString& page : pageTexts) {
        QStringList lines;
        for (QString line : page.split(u'\n')) {
            while (line.endsWith(u' '))
                line.chop(1);
            lines << line;
        }
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        pages << lines;
    }
    return pages;
}

// "Pages:" and "Page size:" of pdfinfo, e.g. {"3", "595.276 x 841.89 pts (A4)"}.
inline QStringList PdfInfo(const QString& pdf, QString* error = nullptr)
{
    const QString info = Poppler(QStringLiteral("pdfinfo"), {pdf}, error);
    QString pages, size;
    for (const QString& line : info.split(u'\n')) {
        if (line.startsWith(u"Pages:"))
            pages = line.mid(6).trimmed();
        if (line.startsWith(u"Page size:"))
            size = line.mid(10).trimmed();
    }
    return {pages, size};
}

} // namespace myrk5::test
