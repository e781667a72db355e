// Renders the user guide from Markdown into HTML pages that any browser opens:
// guidepages OUTDIR PAGE.md... writes OUTDIR/NAME.html for each page, with links between the pages
// ("privacy.md") turned into links to their HTML ("privacy.html").
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>
#include <cstdio>

namespace {

// Qt writes the body in the build machine's font at 9 points; a browser reads better in its
// own fonts, at its own size, in a column of readable width.
QString readable(QString html)
{
    html.replace(QRegularExpression(QStringLiteral("<body style=\"[^\"]*\">")),
                 QStringLiteral("<body>"));
    html.replace(
        QStringLiteral("</style>"),
        QStringLiteral("body { font-family: sans-serif; max-width: 46em; margin: 2em auto; "
                       "padding: 0 1em; line-height: 1.45; }\n"
                       "img { max-width: 100%; }\n"
                       "td { padding: 0.3em 0.5em; vertical-align: top; }\n</style>"));
    return html;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: guidepages OUTDIR PAGE.md...\n", stderr);
        return 2;
    }
    const QDir out(arguments.at(1));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "guidepages: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        QFile source(arguments.at(i));
        if (!source.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "guidepages: cannot read %s\n", qPrintable(source.fileName()));
            return 1;
        }
        QString markdown = QString::fromUtf8(source.readAll());
        // Only links to the other pages, not to files of the source tree or the web.
        markdown.replace(QRegularExpression(QStringLiteral("\\]\\(([a-z-]+)\\.md(#[^)]*)?\\)")),
                         QStringLiteral("](\\1.html\\2)"));

        QTextDocument document;
        document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
        const QRegularExpressionMatch heading =
            QRegularExpression(QStringLiteral("^# (.+)$"), QRegularExpression::MultilineOption)
                .match(markdown);
        document.setMetaInformation(QTextDocument::DocumentTitle,
                                    heading.hasMatch() ? heading.captured(1)
                                                       : QStringLiteral("Murmurline"));

        const QString name =
            QFileInfo(source.fileName()).completeBaseName() + QStringLiteral(".html");
        QFile page(out.filePath(name));
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            page.write(readable(document.toHtml()).toUtf8()) < 0) {
            std::fprintf(stderr, "guidepages: cannot write %s\n", qPrintable(page.fileName()));
            return 1;
        }
    }
    return 0;
}
