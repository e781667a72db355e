#include "desk/desk.h"
#include "desk/driver.h"
#include "doubles/scriptedcapture.h"
#include "listening/hub/cache.h"
#include "listening/hub/choice.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "support/hubserver.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

// The speech section of Model Settings in the real window, against a stand-in for the hub: the
// models listed, a download clicked to its end, the model used, and a folder that is refused.
class TestSpeechView : public QObject, protected Driver {
    Q_OBJECT
public:
    TestSpeechView() : Driver([this] { return m_window.get(); }) {}

private slots:
    void downloadsAndUses();

private:
    std::unique_ptr<QQuickWindow> m_window;
};

void TestSpeechView::downloadsAndUses()
{
    const QString tiny = QStringLiteral("openai/whisper-tiny");
    HubServer hub(tiny, QStringLiteral("fedcba9876543210fedcba9876543210fedcba98"));
    QVERIFY(hub.start());
    for (const QString& file : hub::modelFiles())
        hub.add(file, file.toUtf8().repeated(1000), file == QStringLiteral("model.safetensors"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsFile file(dir.filePath(QStringLiteral("Murmurline.conf")));
    // Base is chosen and not there yet; tiny is fetched and then taken.
    QVERIFY(hub::storeSpeechModel(file, QStringLiteral("openai/whisper-base")));

    LocalModel::Settings settings;
    // No server answers here; the speech section does not need one.
    settings.url = QStringLiteral("http://127.0.0.1:9/v1");
    LocalModel model(settings);
    ScriptedCapture capture;
    Coach coach(model, capture, nullptr);
    ModelSettings modelSettings(model, file);
    SpeechModels::Settings speaking;
    speaking.environment.insert(QStringLiteral("HOME"), dir.path());
    speaking.environment.insert(QStringLiteral("HF_HUB_CACHE"),
                                dir.filePath(QStringLiteral("hub")));
    speaking.environment.insert(QStringLiteral("HF_ENDPOINT"), hub.endpoint());
    SpeechModels speech(speaking, file);
    modelSettings.setSpeech(&speech);
    QQmlEngine engine;
    m_window = desk::create(engine, coach, &modelSettings);
    QVERIFY(m_window);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    QVERIFY(click(QStringLiteral("settingsLink")));
    const QString state = QStringLiteral("speechState:") + tiny;
    QTRY_VERIFY(shows(state));
    QCOMPARE(text(state), QStringLiteral("155.1 MB \u00b7 not downloaded"));
    QCOMPARE(text(QStringLiteral("speechState:openai/whisper-base")),
             QStringLiteral("294.4 MB \u00b7 chosen, not downloaded yet"));
    QVERIFY(text(QStringLiteral("speechAbout")).contains(QStringLiteral("only connection")));
    QVERIFY(!shows(QStringLiteral("speechUse:") + tiny));

    QVERIFY(click(QStringLiteral("speechDownload:") + tiny));
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("speechNote")),
                              tiny + QStringLiteral(" is downloaded and checked."), 30000);
    QVERIFY(!shows(QStringLiteral("speechProgress")));
    // The size the hub listed replaces the one known beforehand.
    QTRY_COMPARE(text(state), QStringLiteral("%1 \u00b7 on this computer")
                                  .arg(QStringLiteral("%1 kB").arg(
                                      double(hub::modelFiles().join(QString()).size()) * 1000 / 1e3,
                                      0, 'f', 1)));
    QVERIFY(!shows(QStringLiteral("speechDownload:") + tiny));

    QVERIFY(click(QStringLiteral("speechUse:") + tiny));
    QTRY_VERIFY(text(state).endsWith(QStringLiteral("in use")));
    QCOMPARE(file.value(QStringLiteral("speech/model")).toString(), tiny);
    QVERIFY(text(QStringLiteral("speechInUse")).startsWith(QStringLiteral("In use: ") + tiny));

    // A folder without the model's files is named as such, and the choice stays.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("empty"))));
    QVERIFY(type(QStringLiteral("speechFolder"), dir.filePath(QStringLiteral("empty"))));
    QVERIFY(click(QStringLiteral("speechUseFolder")));
    QTRY_VERIFY(shows(QStringLiteral("speechProblem")));
    QVERIFY2(text(QStringLiteral("speechProblem")).contains(QStringLiteral("lacks config.json")),
             qPrintable(text(QStringLiteral("speechProblem"))));
    QCOMPARE(file.value(QStringLiteral("speech/model")).toString(), tiny);

    // Choose a folder… opens the file dialog, and Escape leaves it without a choice.
    QObject* dialog = m_window->findChild<QObject*>(QStringLiteral("speechFolderDialog"));
    QVERIFY(dialog);
    QVERIFY(!dialog->property("visible").toBool());
    QVERIFY(click(QStringLiteral("speechChooseFolder")));
    QTRY_VERIFY(dialog->property("visible").toBool());
    key(Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(file.value(QStringLiteral("speech/model")).toString(), tiny);
}

QTEST_MAIN(TestSpeechView)
#include "test_speechview.moc"
