#include "desk/driver.h"
#include "listening/hub/cache.h"
#include "listening/hub/choice.h"
#include "session/trialrecording.h"
#include "speechdesk.h"
#include "whisperhub.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Try it in the speech section of the real window: the real whisper-tiny decodes the built-in
// recording and its words and time show; a model that cannot be used says why; closing the
// panel or the program while it decodes loses nothing and holds nothing up.
class TestSpeechTrial : public QObject, protected Driver {
    Q_OBJECT
public:
    TestSpeechTrial() : Driver([this] { return m_desk.window(); }) {}

private slots:
    void init();
    void cleanup();
    void recording();
    void hearsTheRecording();
    void modelThatCannotBeUsed_data();
    void modelThatCannotBeUsed();
    void closedWhileDecoding();

private:
    // The window on a speech section with this choice, in a settings file of its own.
    void open(hub::SpeechModelChoice given, const QString& hubFolder);
    static QString words(const QString& text);
    // Scrolls the settings until the item shows, as a user would, and clicks it.
    bool scrollAndClick(const QString& name);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsFile> m_file;
    SpeechDesk m_desk;
};

void TestSpeechTrial::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = std::make_unique<SettingsFile>(m_dir->filePath(QStringLiteral("Murmurline.conf")));
}

void TestSpeechTrial::cleanup()
{
    m_desk.close();
    m_file.reset();
    m_dir.reset();
}

void TestSpeechTrial::open(hub::SpeechModelChoice given, const QString& hubFolder)
{
    SpeechModels::Settings speaking;
    speaking.given = std::move(given);
    QVERIFY(m_desk.open(*m_file, speaking, m_dir->path(), hubFolder));
    QVERIFY(click(QStringLiteral("settingsLink")));
    QTRY_VERIFY(shows(QStringLiteral("speechTry")));
}

QString TestSpeechTrial::words(const QString& text)
{
    // "ill-disposed" and "ill disposed" are the same words.
    return text.toLower()
        .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral(" "))
        .trimmed();
}

bool TestSpeechTrial::scrollAndClick(const QString& name)
{
    QQuickItem* target = item(name);
    if (!target)
        return false;
    QQuickItem* flickable = target->parentItem();
    while (flickable && flickable->property("contentY").isNull())
        flickable = flickable->parentItem();
    if (!flickable)
        return false;
    const qreal top = target->mapToItem(flickable, QPointF(0, 0)).y();
    const qreal contentY = flickable->property("contentY").toReal();
    flickable->setProperty("contentY", qMax(0.0, contentY + top - flickable->height() / 2));
    draw();
    return click(target);
}

void TestSpeechTrial::recording()
{
    // The build tree's copy, as a program run from there finds it.
    const QString path = trial::recording();
    QVERIFY2(!path.isEmpty(), "the trial recording is not in the build tree");
    const Outcome<QVector<qint16>> samples = trial::read(path);
    QVERIFY2(samples.ok(), samples.ok() ? "" : qPrintable(samples.failure().description));
    // A few seconds at 16 kHz, with sound in them.
    QVERIFY(samples.value().size() > 2 * 16000 && samples.value().size() < 10 * 16000);
    const auto loudest = std::max_element(samples.value().begin(), samples.value().end());
    QVERIFY(*loudest > 3000);

    // Anything else is refused with a reason.
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.wav"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a wave file at all");
    file.close();
    QVERIFY(trial::read(text).failure().description.contains(QStringLiteral("not a WAV file")));
    QVERIFY(trial::read(dir.filePath(QStringLiteral("gone.wav")))
                .failure()
                .description.contains(QStringLiteral("cannot be read")));
}

void TestSpeechTrial::hearsTheRecording()
{
    QString why;
    QVERIFY2(!whisperhub::snapshot(QStringLiteral("openai/whisper-tiny"), &why).isEmpty(),
             qPrintable(why));
    QVERIFY(hub::storeSpeechModel(*m_file, QStringLiteral("openai/whisper-tiny")));
    open({}, whisperhub::hub());
    QVERIFY(text(QStringLiteral("speechTrialAbout")).contains(trial::words()));

    // The button is off from the click until the result shows.
    QQuickItem* button = item(QStringLiteral("speechTry"));
    QVERIFY(button);
    QList<bool> enabledWhileTrying;
    connect(m_desk.speech(), &SpeechModels::trialChanged, this, [&] {
        if (m_desk.speech()->trying())
            enabledWhileTrying << button->isEnabled();
    });
    QVERIFY(scrollAndClick(QStringLiteral("speechTry")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("speechTrialText")), 60000);
    QCOMPARE(enabledWhileTrying, QList<bool>{false});
    QVERIFY(button->isEnabled());
    QVERIFY(!shows(QStringLiteral("speechTrialProblem")));
    const QString heard = text(QStringLiteral("speechTrialText"));
    QVERIFY2(words(heard).contains(QStringLiteral("not an ill disposed young man")),
             qPrintable(heard));
    const QString timing = text(QStringLiteral("speechTrialTiming"));
    QVERIFY2(timing.startsWith(QStringLiteral("3.0 s of speech took ")), qPrintable(timing));
    QVERIFY2(timing.contains(QStringLiteral("to load the model")), qPrintable(timing));

    // Again, with the same result.
    QVERIFY(scrollAndClick(QStringLiteral("speechTry")));
    QVERIFY(m_desk.speech()->trying());
    QTRY_VERIFY_WITH_TIMEOUT(!m_desk.speech()->trying(), 60000);
    QVERIFY(words(text(QStringLiteral("speechTrialText"))).contains(QStringLiteral("young man")));
    QCOMPARE(enabledWhileTrying, (QList<bool>{false, false}));
}

void TestSpeechTrial::modelThatCannotBeUsed_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    // Every file there, but not a model.
    QTest::newRow("damaged") << QStringLiteral("not json") << QStringLiteral("could not be loaded");
    // A folder given on the command line that holds nothing.
    QTest::newRow("empty") << QString() << QStringLiteral("There is no speech model to try");
}

void TestSpeechTrial::modelThatCannotBeUsed()
{
    QFETCH(QString, content);
    QFETCH(QString, expected);
    const QString folder = m_dir->filePath(QStringLiteral("model"));
    QVERIFY(QDir().mkpath(folder));
    if (!content.isEmpty())
        for (const QString& name : hub::modelFiles()) {
            QFile part(folder + u'/' + name);
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(content.toUtf8());
        }
    open({folder, hub::SpeechModelChoice::Origin::CommandLine},
         m_dir->filePath(QStringLiteral("hub")));

    QVERIFY(scrollAndClick(QStringLiteral("speechTry")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("speechTrialProblem")), 30000);
    QVERIFY2(text(QStringLiteral("speechTrialProblem")).contains(expected),
             qPrintable(text(QStringLiteral("speechTrialProblem"))));
    QVERIFY(text(QStringLiteral("speechTrialProblem")).contains(folder));
    QVERIFY(!shows(QStringLiteral("speechTrialText")));
    QTRY_VERIFY(item(QStringLiteral("speechTry"))->isEnabled());
}

void TestSpeechTrial::closedWhileDecoding()
{
    QString why;
    QVERIFY2(!whisperhub::snapshot(QStringLiteral("openai/whisper-tiny"), &why).isEmpty(),
             qPrintable(why));
    QVERIFY(hub::storeSpeechModel(*m_file, QStringLiteral("openai/whisper-tiny")));
    open({}, whisperhub::hub());

    // The panel closes while it decodes; the result is there when it opens again.
    QVERIFY(scrollAndClick(QStringLiteral("speechTry")));
    QVERIFY(m_desk.speech()->trying());
    key(Qt::Key_Escape);
    QTRY_VERIFY(!shows(QStringLiteral("speechTry")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_desk.speech()->trying(), 60000);
    QVERIFY(click(QStringLiteral("settingsLink")));
    QTRY_VERIFY(shows(QStringLiteral("speechTrialText")));
    QVERIFY(words(text(QStringLiteral("speechTrialText"))).contains(QStringLiteral("young man")));

    // The program ends while it decodes: the section goes at once, and its result with it.
    QSignalSpy changed(m_desk.speech(), &SpeechModels::trialChanged);
    m_desk.speech()->tryModel();
    QVERIFY(m_desk.speech()->trying());
    m_desk.close();
    // Whatever the thread had posted went with the object.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changed.count(), 1);
}

QTEST_MAIN(TestSpeechTrial)
#include "test_speechtrial.moc"
