#include "desk/desk.h"
#include "desk/driver.h"
#include "doubles/scriptedcapture.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "support/modelserver.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The settings view in the real window, on a real model and two fixture servers: what the user
// sees and clicks, from the footer's link to the saved choice.
class TestSettingsView : public QObject, protected Driver {
    Q_OBJECT
public:
    TestSettingsView() : Driver([this] { return m_window.get(); }) {}

private slots:
    void findsChoosesAndSaves();
    void offersTheOtherServer();

private:
    std::unique_ptr<QQuickWindow> m_window;
};

void TestSettingsView::findsChoosesAndSaves()
{
    ModelServer first, second;
    QVERIFY(first.start() && second.start());
    first.script("GET", "/v1/models", {200, ModelServer::listing({QStringLiteral("one")}), 0, {}});
    second.script("GET", "/v1/models", {200, ModelServer::listing({QStringLiteral("two")}), 0, {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsFile file(dir.filePath(QStringLiteral("Murmurline.conf")));

    LocalModel::Settings settings;
    settings.search = true;
    settings.searched = {first.base(), second.base()};
    settings.interval = 50ms;
    LocalModel model(settings);
    ScriptedCapture capture;
    Coach coach(model, capture, nullptr);
    ModelSettings modelSettings(model, file);
    QQmlEngine engine;
    m_window = desk::create(engine, coach, &modelSettings);
    QVERIFY(m_window);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Two servers answer: the footer says so and offers the settings.
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("engineLabel")),
                              QStringLiteral("Practice guide only \u00B7 choose a server"), 20000);
    QVERIFY(click(QStringLiteral("settingsLink")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("server:") + second.base()), 20000);
    QVERIFY(shows(QStringLiteral("server:") + first.base()));

    // The panel covers the whole window, also once the window is resized.
    auto* panel = m_window->findChild<QObject*>(QStringLiteral("settingsPanel"));
    QVERIFY(panel);
    QCOMPARE(panel->property("width").toInt(), m_window->width());
    QCOMPARE(panel->property("height").toInt(), m_window->height());
    m_window->resize(m_window->width() + 40, m_window->height() + 30);
    QTRY_COMPARE(panel->property("width").toInt(), m_window->width());
    QTRY_COMPARE(panel->property("height").toInt(), m_window->height());

    QVERIFY(click(QStringLiteral("server:") + second.base()));
    QCOMPARE(modelSettings.address(), second.base());
    QTRY_COMPARE_WITH_TIMEOUT(modelSettings.models(), QStringList{QStringLiteral("two")}, 20000);
    QVERIFY(click(QStringLiteral("saveSettings")));
    QTRY_VERIFY_WITH_TIMEOUT(!shows(QStringLiteral("saveSettings")), 20000);

    QCOMPARE(LocalModel::load(file).url, second.base());
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("engineLabel")),
                              QStringLiteral("Local model ready \u00B7 two"), 20000);
    m_window.reset();
}

// The chosen server stops while one other answers: the footer says so and offers it, and the
// model goes on the other only once the user takes it.
void TestSettingsView::offersTheOtherServer()
{
    ModelServer first, second;
    QVERIFY(first.start() && second.start());
    first.script("GET", "/v1/models", {200, ModelServer::listing({QStringLiteral("one")}), 0, {}});
    second.script("GET", "/v1/models", {200, ModelServer::listing({QStringLiteral("two")}), 0, {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsFile file(dir.filePath(QStringLiteral("Murmurline.conf")));

    LocalModel::Settings settings;
    settings.url = first.base();
    settings.urlOrigin = LocalModel::Origin::Saved;
    settings.searched = {first.base(), second.base()};
    settings.interval = 50ms;
    LocalModel model(settings);
    ScriptedCapture capture;
    Coach coach(model, capture, nullptr);
    ModelSettings modelSettings(model, file);
    QQmlEngine engine;
    m_window = desk::create(engine, coach, &modelSettings);
    QVERIFY(m_window);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("engineLabel")),
                              QStringLiteral("Local model ready \u00B7 one"), 20000);
    QVERIFY(!shows(QStringLiteral("useAlternative")));
    first.stop();
    QTRY_COMPARE_WITH_TIMEOUT(
        text(QStringLiteral("engineLabel")),
        QStringLiteral("Practice guide only \u00B7 server stopped; another answers"), 20000);
    QVERIFY(shows(QStringLiteral("useAlternative")));
    QCOMPARE(model.current().url, first.base());
    QVERIFY(!model.available());

    QVERIFY(click(QStringLiteral("useAlternative")));
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("engineLabel")),
                              QStringLiteral("Local model ready \u00B7 two"), 20000);
    QCOMPARE(LocalModel::load(file).url, second.base());
    QVERIFY(!shows(QStringLiteral("useAlternative")));
    m_window.reset();
}

QTEST_MAIN(TestSettingsView)
#include "test_settingsview.moc"
