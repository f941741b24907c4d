// Lays out the user manual (Markdown with screenshots) as a PDF.
// Usage: myrk5-mkmanual manual.md SHOTS_DIR OUT.pdf  (QT_QPA_PLATFORM=offscreen)
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <algorithm>
#include <cstdio>

namespace {

// A4 with margins of 18 mm, inside which QTextDocument::print keeps 2 cm on each side.
constexpr double kPageWidthMm = 210, kMarginMm = 18, kPrintMarginMm = 20;
// Widest an image may be drawn, in document units (1/96 inch): the text width, no more.
constexpr double kMaxImageWidth = (kPageWidthMm - 2 * (kMarginMm + kPrintMarginMm)) / 25.4 * 96;

// Loads every image the text refers to from the screenshot folder and fits it
// to the page width. Returns the names that could not be loaded.
QStringList LoadImages(QTextDocument& doc, const QString& dir)
{
    QStringList missing;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = f.charFormat().toImageFormat();
            const QImage img(dir + u'/' + image.name());
            if (img.isNull()) {
                missing << image.name();
                continue;
            }
            doc.addResource(QTextDocument::ImageResource, QUrl(image.name()), img);
            const double scale = std::min(1.0, kMaxImageWidth / img.width());
            image.setWidth(img.width() * scale);
            image.setHeight(img.height() * scale);
            QTextCursor c(&doc);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(image);
        }
    }
    return missing;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: myrk5-mkmanual manual.md SHOTS_DIR OUT.pdf\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "myrk5-mkmanual: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"), 10);
    // No ligatures: "fi" stays two letters, so the PDF's text can be searched and copied.
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(QStringLiteral("code { font-family: 'DejaVu Sans Mono'; }"));
    doc.setMarkdown(QString::fromUtf8(in.readAll()));
    const QStringList missing = LoadImages(doc, QString::fromLocal8Bit(argv[2]));
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "myrk5-mkmanual: missing screenshots: %s\n", qPrintable(missing.join(u' ')));
        return 1;
    }

    const QString outName = QString::fromLocal8Bit(argv[3]);
    {
        QPdfWriter pdf(outName);
        pdf.setTitle(QStringLiteral("HIDMyrk5Config User Manual"));
        pdf.setCreator(QStringLiteral("HIDMyrk5Config"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
        pdf.setResolution(300);
        doc.print(&pdf);
    }
    if (QFile(outName).size() == 0) {
        std::fprintf(stderr, "myrk5-mkmanual: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
