#include "deskfixture.h"

#include <QDesktopServices>
#include <QFile>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

namespace {

// Stands in for the desktop's browser: keeps the address it was asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// The About box and the Help entry, from the application menu and the keyboard.
class TestAbout : public DeskFixture {
    Q_OBJECT
public:
    // Before the window exists, so that the About box reads it.
    TestAbout() { qputenv("HF_HUB_CACHE", "/srv/speech-models"); }

private slots:
    // About tells the version, where the one file is kept and the licence; Escape closes it.
    void about()
    {
        QVERIFY(!shows(QStringLiteral("aboutVersion")));
        QVERIFY(
            choose(popupEntry(QStringLiteral("Murmurline")), QStringLiteral("About Murmurline")));
        QTRY_VERIFY(shows(QStringLiteral("aboutVersion")));
        QCOMPARE(text(QStringLiteral("aboutVersion")),
                 QStringLiteral("Version " MURMURLINE_VERSION));
        QVERIFY2(text(QStringLiteral("aboutData"))
                     .contains(QStringLiteral("/Murmurline/Murmurline.conf")),
                 qPrintable(text(QStringLiteral("aboutData"))));
        const QString speech = text(QStringLiteral("aboutSpeech"));
        QVERIFY2(speech.contains(QStringLiteral("kept in /srv/speech-models (")) &&
                     speech.contains(QStringLiteral("The one connection off this computer")),
                 qPrintable(speech));
        QVERIFY(text(QStringLiteral("aboutLicence")).startsWith(QStringLiteral("Licence: ")));
        QVERIFY(!shows(QStringLiteral("aboutProblem")));
        // The Close button has the focus, so the keyboard can leave at once.
        QTRY_VERIFY(item(QStringLiteral("aboutClose"))->hasActiveFocus());

        key(Qt::Key_Escape);
        QTRY_VERIFY(!shows(QStringLiteral("aboutVersion")));
    }

    // F1 opens the built guide's first page in the browser, and the menu's Help does the same.
    void help()
    {
        Browser browser;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        key(Qt::Key_F1);
        QTRY_COMPARE(browser.opened.size(), 1);
        QVERIFY(choose(popupEntry(QStringLiteral("Murmurline")), QStringLiteral("Help")));
        QTRY_COMPARE(browser.opened.size(), 2);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        QCOMPARE(browser.opened.at(1), browser.opened.at(0));
        const QUrl page = browser.opened.at(0);
        QVERIFY2(page.isLocalFile() && page.fileName() == QLatin1String("guide.html"),
                 qPrintable(page.toString()));
        QFile file(page.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        QVERIFY(html.contains("<title>Murmurline user guide</title>"));
        QVERIFY(html.contains("Using it during a call"));
        QVERIFY(html.contains("src=\"screenshots/live.png\""));
        QVERIFY(QFile::exists(page.adjusted(QUrl::RemoveFilename).toLocalFile() +
                              QStringLiteral("screenshots/live.png")));
        // Nothing went wrong, so no box says so.
        QVERIFY(!shows(QStringLiteral("aboutProblem")));
    }
};

QTEST_MAIN(TestAbout)
#include "test_about.moc"
