#include "desk/desk.h"
#include "desk/driver.h"
#include "doubles/scriptedcapture.h"
#include "listening/hub/cache.h"
#include "listening/hub/choice.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "session/trialrecording.h"
#include "whisperhub.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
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
    TestSpeechTrial() : Driver([this] { return m_window.get(); }) {}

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
    std::unique_ptr<LocalModel> m_model;
    std::unique_ptr<ScriptedCapture> m_capture;
    std::unique_ptr<Coach> m_coach;
    std::unique_ptr<ModelSettings> m_settings;
    std::unique_ptr<SpeechModels> m_speech;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestSpeechTrial::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = std::make_unique<SettingsFile>(m_dir->filePath(QStringLiteral("Murmurline.conf")));
}

void TestSpeechTrial::cleanup()
{
    m_window.reset();
    m_engine.reset();
    m_speech.reset();
    m_settings.reset();
    m_coach.reset();
    m_capture.reset();
    m_model.reset();
    m_file.reset();
    m_dir.reset();
}

void TestSpeechTrial::open(hub::SpeechModelChoice given, const QString& hubFolder)
{
    LocalModel::Settings settings;
    // No server answers here; the speech section does not need one.
    settings.url = QStringLiteral("http://127.0.0.1:9/v1");
    m_model = std::make_unique<LocalModel>(settings);
    m_capture = std::make_unique<ScriptedCapture>();
    m_coach = std::make_unique<Coach>(*m_model, *m_capture, nullptr);
    m_settings = std::make_unique<ModelSettings>(*m_model, *m_file);
    SpeechModels::Settings speaking;
    speaking.given = std::move(given);
    speaking.environment.insert(QStringLiteral("HOME"), m_dir->path());
    speaking.environment.insert(QStringLiteral("HF_HUB_CACHE"), hubFolder);
    m_speech = std::make_unique<SpeechModels>(speaking, *m_file);
    m_settings->setSpeech(m_speech.get());
    m_engine = std::make_unique<QQmlEngine>();
    m_window = desk::create(*m_engine, *m_coach, m_settings.get());
    QVERIFY(m_window);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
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
    connect(m_speech.get(), &SpeechModels::trialChanged, this, [&] {
        if (m_speech->trying())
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
    QVERIFY(m_speech->trying());
    QTRY_VERIFY_WITH_TIMEOUT(!m_speech->trying(), 60000);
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
    QVERIFY(m_speech->trying());
    key(Qt::Key_Escape);
    QTRY_VERIFY(!shows(QStringLiteral("speechTry")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_speech->trying(), 60000);
    QVERIFY(click(QStringLiteral("settingsLink")));
    QTRY_VERIFY(shows(QStringLiteral("speechTrialText")));
    QVERIFY(words(text(QStringLiteral("speechTrialText"))).contains(QStringLiteral("young man")));

    // The program ends while it decodes: the section goes at once, and its result with it.
    QSignalSpy changed(m_speech.get(), &SpeechModels::trialChanged);
    m_speech->tryModel();
    QVERIFY(m_speech->trying());
    m_window.reset();
    m_engine.reset();
    m_settings->setSpeech(nullptr);
    m_speech.reset();
    // Whatever the thread had posted went with the object.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changed.count(), 1);
}

QTEST_MAIN(TestSpeechTrial)
#include "test_speechtrial.moc"
