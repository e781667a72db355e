#include "desk/driver.h"
#include "listening/hub/cache.h"
#include "listening/hub/choice.h"
#include "speechdesk.h"
#include "support/hubserver.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

// The first start's offer of a speech model in the real window: said to a user without one,
// never to one who has a model, and never again once turned down or taken, also in the next
// window on the same settings file.
class TestSpeechOffer : public QObject, protected Driver {
    Q_OBJECT
public:
    TestSpeechOffer() : Driver([this] { return m_desk.window(); }) {}

private slots:
    void init();
    void cleanup();
    void dismissedForGood();
    void notWithAModel();
    void takenDownloads();

private:
    // A window as at a start of the program, on the one settings file; HF_ENDPOINT when given.
    void start(const QString& endpoint = {});
    void close();
    QString hubFolder() const { return m_dir->filePath(QStringLiteral("hub")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsFile> m_file;
    SpeechDesk m_desk;
};

void TestSpeechOffer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = std::make_unique<SettingsFile>(m_dir->filePath(QStringLiteral("Murmurline.conf")));
}

void TestSpeechOffer::cleanup()
{
    close();
    m_file.reset();
    m_dir.reset();
}

void TestSpeechOffer::close()
{
    m_desk.close();
}

void TestSpeechOffer::start(const QString& endpoint)
{
    SpeechModels::Settings speaking;
    if (!endpoint.isEmpty())
        speaking.environment.insert(QStringLiteral("HF_ENDPOINT"), endpoint);
    QVERIFY(m_desk.open(*m_file, speaking, m_dir->path(), hubFolder()));
    QTRY_VERIFY(shows(QStringLiteral("mainAction")));
}

void TestSpeechOffer::dismissedForGood()
{
    start();
    QVERIFY(shows(QStringLiteral("speechOffer")));
    // What a model gives, how big the default one is, and the one click to get it.
    const QString offer = text(QStringLiteral("speechOfferText"));
    QVERIFY2(offer.contains(QStringLiteral("4 to 11 words in 100 wrong")) &&
                 offer.contains(QStringLiteral("PocketSphinx")) &&
                 offer.contains(QStringLiteral("155.1 MB")),
             qPrintable(offer));
    QCOMPARE(text(QStringLiteral("speechOfferGet")), QStringLiteral("Get Whisper tiny (155.1 MB)"));

    // Started again without a word from the user, it still offers.
    start();
    QVERIFY(shows(QStringLiteral("speechOffer")));

    QVERIFY(click(QStringLiteral("speechOfferDismiss")));
    QTRY_VERIFY(!shows(QStringLiteral("speechOffer")));
    QCOMPARE(m_file->value(QStringLiteral("speech/offered")).toBool(), true);
    // Nothing was fetched.
    QVERIFY(!QFileInfo::exists(hubFolder()));

    start();
    QVERIFY(!shows(QStringLiteral("speechOffer")));
    // Model Settings still offers the download.
    QVERIFY(click(QStringLiteral("settingsLink")));
    QTRY_VERIFY(shows(QStringLiteral("speechDownload:openai/whisper-tiny")));
}

void TestSpeechOffer::notWithAModel()
{
    // The model chosen is in the cache, as the hub's client leaves it.
    const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    const QString repository =
        hub::repositoryFolder(hubFolder(), QStringLiteral("openai/whisper-tiny"));
    const QString snapshot = repository + QStringLiteral("/snapshots/") + revision;
    QVERIFY(QDir().mkpath(snapshot));
    QVERIFY(QDir().mkpath(repository + QStringLiteral("/refs")));
    QFile ref(repository + QStringLiteral("/refs/main"));
    QVERIFY(ref.open(QIODevice::WriteOnly));
    ref.write(revision.toLatin1());
    ref.close();
    for (const QString& name : hub::modelFiles()) {
        QFile part(snapshot + u'/' + name);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("{}");
    }
    start();
    QVERIFY(m_desk.speech()->folder() == snapshot);
    QVERIFY(!shows(QStringLiteral("speechOffer")));

    // Once a model was there, its removal brings no offer either.
    QVERIFY(QDir(repository).removeRecursively());
    start();
    QVERIFY(m_desk.speech()->folder().isEmpty());
    QVERIFY(!shows(QStringLiteral("speechOffer")));
}

void TestSpeechOffer::takenDownloads()
{
    HubServer hub(QStringLiteral("openai/whisper-tiny"),
                  QStringLiteral("fedcba9876543210fedcba9876543210fedcba98"));
    QVERIFY(hub.start());
    for (const QString& file : hub::modelFiles())
        hub.add(file, file.toUtf8().repeated(1000), file == QStringLiteral("model.safetensors"));
    start(hub.endpoint());
    QVERIFY(shows(QStringLiteral("speechOffer")));

    // One click: the download starts and Model Settings opens on it.
    QVERIFY(click(QStringLiteral("speechOfferGet")));
    QTRY_VERIFY(!shows(QStringLiteral("speechOffer")));
    QObject* panel = m_desk.window()->findChild<QObject*>(QStringLiteral("settingsPanel"));
    QVERIFY(panel);
    QTRY_VERIFY(panel->property("visible").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("speechNote")),
                              QStringLiteral("openai/whisper-tiny is downloaded and checked."),
                              30000);
    QVERIFY(text(QStringLiteral("speechInUse"))
                .startsWith(QStringLiteral("In use: openai/whisper-tiny")));
    QVERIFY(!m_desk.speech()->folder().isEmpty());
    // The panel opened scrolled to the speech section: it starts at the top, or as near it as
    // the end of the panel lets it, where Save shows.
    QQuickItem* section = item(QStringLiteral("speechSection"));
    QQuickItem* save = item(QStringLiteral("saveSettings"));
    QVERIFY(section && save);
    draw();
    const qreal top = section->mapToScene({0, 0}).y();
    const qreal end = save->mapToScene({0, save->height()}).y();
    QVERIFY2(top >= 0 && (top < m_desk.window()->height() / 4 || end <= m_desk.window()->height()),
             qPrintable(QStringLiteral("section at %1, Save ends at %2").arg(top).arg(end)));

    start(hub.endpoint());
    QVERIFY(!shows(QStringLiteral("speechOffer")));
}

QTEST_MAIN(TestSpeechOffer)
#include "test_speechoffer.moc"
