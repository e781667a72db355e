#include "desk/desk.h"
#include "desk/driver.h"
#include "doubles/scriptedcapture.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "support/modelserver.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;

// The settings view in the real window, on a real model and two fixture servers: what the user
// sees and clicks, from the footer's link to the saved choice.
class TestSettingsView : public QObject, protected Driver {
    Q_OBJECT
public:
    // The base is constructed before m_window, so it gets a callback instead of a pointer; the
    // callback must not run until the member exists.
    TestSettingsView() : Driver([this] { return m_window.get(); }) {}

private slots:
    void findsChoosesAndSaves();
    void checkShowsCards();
    void offersTheOtherServer();
    void saysTheCallGoesOn();

private:
    // Shows the window on this session and these settings; the engine outlives the window.
    bool show(QQmlEngine& engine, Coach& coach, ModelSettings& settings)
    {
        m_window = desk::create(engine, coach, &settings);
        if (!m_window)
            return false;
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    // The names of everything the window's accessibility tree reports as showing.
    QStringList spoken() const
    {
        QStringList names;
        std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* at) {
            if (!at || at->state().invisible)
                return;
            if (!at->text(QAccessible::Name).isEmpty())
                names << at->text(QAccessible::Name);
            for (int i = 0; i < at->childCount(); ++i)
                visit(at->child(i));
        };
        visit(QAccessible::queryAccessibleInterface(m_window.get()));
        return names;
    }

    std::unique_ptr<QQuickWindow> m_window;
};

void TestSettingsView::findsChoosesAndSaves()
{
    ModelServer first, second;
    QVERIFY(first.start() && second.start());
    first.script("GET", "/v1/models", {200, ModelServer::listing({QStringLiteral("one")}), 0, {}});
    // The second says what it is in its listing.
    second.script(
        "GET", "/v1/models",
        {200,
         R"({"object":"list","data":[{"id":"two","object":"model","owned_by":"llamacpp"}]})",
         0,
         {}});
    // A server that lists a model also answers chat, or the model is not ready.
    second.script("POST", "/v1/chat/completions",
                  {200, ModelServer::completion(QStringLiteral("{}")), 0, {}});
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
    QVERIFY(show(engine, coach, modelSettings));

    // Two servers answer: the footer says so and offers the settings.
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("engineLabel")),
                              QStringLiteral("Practice guide only \u00B7 choose a server"), 20000);
    QVERIFY(click(QStringLiteral("settingsLink")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("server:") + second.base()), 20000);
    QVERIFY(shows(QStringLiteral("server:") + first.base()));
    // Each by its name: from its listing, or else its port's usual server (none here).
    const QString hostPort = second.base().mid(QStringLiteral("http://").size());
    QCOMPARE(text(QStringLiteral("server:") + second.base()),
             QStringLiteral("llama.cpp \u00B7 ") + hostPort);
    QVERIFY(text(QStringLiteral("server:") + first.base()).startsWith(u"Model server \u00B7 "));
    // The message above them is read out too.
    QVERIFY(spoken().contains(QStringLiteral("Found on this computer; choose one:")));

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
    // No name chosen: the list shows the model that is then used, and says why.
    QTRY_COMPARE(item(QStringLiteral("modelBox"))->property("displayText").toString(),
                 QStringLiteral("two"));
    QVERIFY(shows(QStringLiteral("modelDefault")));
    QCOMPARE(item(QStringLiteral("modelBox"))->property("count").toInt(), 1);
    QVERIFY(click(QStringLiteral("saveSettings")));
    QTRY_VERIFY_WITH_TIMEOUT(!shows(QStringLiteral("saveSettings")), 20000);

    QCOMPARE(LocalModel::load(file).url, second.base());
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("engineLabel")),
                              QStringLiteral("Local model ready \u00B7 two"), 20000);
    // Opened again, the server in use is marked.
    key(Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(text(QStringLiteral("server:") + second.base()).endsWith(u"in use"),
                             20000);
    QVERIFY(!text(QStringLiteral("server:") + first.base()).endsWith(u"in use"));
    m_window.reset();
}

// A check shows the model's three cards as the window shows cards, and a failed one says why,
// each where a screen reader finds it; while the panel is open, the cards behind it are not
// reported as showing.
void TestSettingsView::checkShowsCards()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models", {200, ModelServer::listing({QStringLiteral("one")}), 0, {}});
    server.script(
        "POST", "/v1/chat/completions",
        {200,
         ModelServer::completion(QStringLiteral(
             R"({"reply":"Let me check both sites first.","question":"Which site matters most?","check":"Confirm the quote."})")),
         0,
         {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsFile file(dir.filePath(QStringLiteral("Murmurline.conf")));
    LocalModel::Settings settings;
    settings.url = server.base();
    settings.urlOrigin = LocalModel::Origin::Saved;
    settings.searched = {server.base()};
    settings.interval = 50ms;
    LocalModel model(settings);
    ScriptedCapture capture;
    Coach coach(model, capture, nullptr);
    ModelSettings modelSettings(model, file);
    QQmlEngine engine;
    QVERIFY(show(engine, coach, modelSettings));
    coach.coach(QStringLiteral("Could you include our second location as well?"));
    QTRY_VERIFY(shows(QStringLiteral("card0")));
    QVERIFY(spoken().contains(QStringLiteral("SAY")));

    auto* panel = m_window->findChild<QObject*>(QStringLiteral("settingsPanel"));
    QVERIFY(panel);
    QMetaObject::invokeMethod(panel, "open");
    QTRY_VERIFY(shows(QStringLiteral("checkButton")));
    QTRY_VERIFY(!spoken().contains(QStringLiteral("SAY")));
    QVERIFY(!shows(QStringLiteral("card0")));

    QVERIFY(click(QStringLiteral("checkButton")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("checkCard2")), 20000);
    const QStringList texts{QStringLiteral("Let me check both sites first."),
                            QStringLiteral("Which site matters most?"),
                            QStringLiteral("Confirm the quote.")};
    for (int position = 0; position < 3; ++position) {
        QQuickItem* card = item(QStringLiteral("checkCard%1").arg(position));
        QCOMPARE(find(card, QStringLiteral("cardText"))->property("text").toString(),
                 texts[position]);
    }
    QVERIFY(!shows(QStringLiteral("checkResult")));
    QVERIFY(text(QStringLiteral("checkTiming")).startsWith(u"Answered in "));
    QTRY_VERIFY(spoken().contains(text(QStringLiteral("checkTiming"))));
    QTRY_VERIFY(spoken().contains(QStringLiteral("ASK NEXT")));

    server.script("POST", "/v1/chat/completions",
                  {404, R"({"error":{"message":"model 'one' not found"}})", 0, {}});
    QVERIFY(click(QStringLiteral("checkButton")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("checkResult")), 20000);
    QVERIFY(!shows(QStringLiteral("checkCard0")));
    QVERIFY(text(QStringLiteral("checkTiming")).startsWith(u"Failed after "));
    QTRY_VERIFY(spoken().contains(text(QStringLiteral("checkTiming"))));
    QTRY_VERIFY2(spoken().contains(text(QStringLiteral("checkResult"))),
                 qPrintable(text(QStringLiteral("checkResult"))));

    // Closed, the cards are there again.
    QMetaObject::invokeMethod(panel, "close");
    QTRY_VERIFY(shows(QStringLiteral("card0")));
    QTRY_VERIFY(spoken().contains(QStringLiteral("SAY")));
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
    // Servers that list a model also answer chat, or the model is not ready.
    for (ModelServer* server : {&first, &second})
        server->script("POST", "/v1/chat/completions",
                       {200, ModelServer::completion(QStringLiteral("{}")), 0, {}});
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
    QVERIFY(show(engine, coach, modelSettings));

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

// Opened during a call, the panel says that listening goes on under it.
void TestSettingsView::saysTheCallGoesOn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsFile file(dir.filePath(QStringLiteral("Murmurline.conf")));
    LocalModel::Settings settings;
    settings.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
    settings.urlOrigin = LocalModel::Origin::Saved;
    settings.searched = {};
    LocalModel model(settings);
    ScriptedCapture capture;
    ScriptedSpeech speech;
    speech.add(QStringLiteral("en-US"));
    Snapshot snapshot;
    snapshot.server = AudioServer{QStringLiteral("pipewire-0")};
    snapshot.streams << PlaybackStream{22};
    snapshot.applications << App{22, QStringLiteral("Zoom")};
    capture.listing = snapshot;
    Coach coach(model, capture, [&] { return std::make_unique<Listener>(speech, capture); });
    ModelSettings modelSettings(model, file);
    QQmlEngine engine;
    QVERIFY(show(engine, coach, modelSettings));

    QVERIFY(click(QStringLiteral("mainAction")));
    QTRY_VERIFY(coach.choosing());
    QVERIFY(click(QStringLiteral("consentBox")));
    QVERIFY(click(QStringLiteral("startButton")));
    QTRY_VERIFY(coach.live());
    key(Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY(shows(QStringLiteral("callGoesOn")));
    QVERIFY(text(QStringLiteral("callGoesOn")).startsWith(u"Listening to Zoom goes on underneath"));
    QVERIFY(spoken().contains(text(QStringLiteral("callGoesOn"))));
    // No server answers here, and the panel says so where a screen reader hears it.
    QTRY_VERIFY(text(QStringLiteral("serverSearch")).startsWith(u"No model server answers"));
    QTRY_VERIFY(spoken().contains(text(QStringLiteral("serverSearch"))));
    QVERIFY(!shows(QStringLiteral("mainAction")));
    QVERIFY(coach.live());
    key(Qt::Key_Escape);
    QTRY_VERIFY(shows(QStringLiteral("mainAction")));
    coach.stop();
    m_window.reset();
}

QTEST_MAIN(TestSettingsView)
#include "test_settingsview.moc"
