/*
 * Drives the Desk's window with clicks, key presses and wheel turns, and compares what it shows
 * with the properties of the coach object behind it. init() builds a new Rig for each data row and
 * cleanup() destroys it, so no session state passes from one row to the next; the system clipboard
 * is not reset. The helpers find items by object name, draw a frame before clicking and wait up to
 * ten seconds for results that arrive later. On top of them, openPicker(), goLive() and practise()
 * bring the window into a given state. What the Rig will answer has to be set before the click
 * that asks for it.
 */
#include "base/text.h"
#include "coaching/guide.h"
#include "rig.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QWheelEvent>
#include <functional>

// The Desk's QML on a real Coach, driven by clicks and key presses on its window.
class DeskTest : public QObject {
    Q_OBJECT

private:
    // Filled by init() and emptied by cleanup(), so it is null between tests. The helpers below
    // use it unchecked and may be called only while a test runs.
    std::unique_ptr<Rig> rig;

    QQuickWindow* window() const { return rig->window(); }
    QObject* coach() const { return rig->coach(); }
    // Reads a property by name at run time. A misspelt name gives an invalid QVariant, which
    // converts to false, 0 or an empty string, so a check for an empty value would pass without
    // testing a thing.
    QVariant field(const char* name) const { return coach()->property(name); }

    // The first item at or below `from`, depth first, that `matches`.
    static QQuickItem* find(QQuickItem* from, const std::function<bool(QQuickItem*)>& matches)
    {
        // Accepting null lets lookups be chained: find(item("card0"), "cardText") gives null when
        // the card is absent.
        if (!from)
            return nullptr;
        if (matches(from))
            return from;
        // Follows the visual tree rather than QObject ownership, so items made by delegates and
        // pop-ups are reached wherever they are drawn under `from`.
        const auto children = from->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = find(child, matches))
                return found;
        }
        return nullptr;
    }

    // When several items share a name, the first in depth-first order wins. Parts that repeat,
    // such as "cardText", therefore have to be looked up below their own card and not from the
    // window.
    static QQuickItem* find(QQuickItem* from, const QString& name)
    {
        return find(from, [&name](QQuickItem* at) { return at->objectName() == name; });
    }

    QQuickItem* item(const QString& name) const { return find(window()->contentItem(), name); }

    // Whether the item exists and is on show (its own and its parents' visibility).
    bool shows(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }

    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        // A missing item gives a text such as "<no chip1>". The failed comparison then names the
        // item, and a check for empty text cannot pass just because the item is gone.
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // Lays out and draws a frame, so items stand where a user would see them.
    void settle() const { window()->grabWindow(); }

    // The middle of the item in window coordinates, which is what mouseClick() takes. An unscaled
    // item of 100 by 40 whose corner stands at (20, 10) gives (70, 30).
    static QPoint centre(QQuickItem* target)
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }

    // Draws first, so the position and visibility read afterwards belong to the current layout.
    // True means only that the click was sent: a disabled item is not turned away here, and
    // whether anything reacted is for the caller to check.
    bool click(QQuickItem* target) const
    {
        settle();
        if (!target || !target->isVisible())
            return false;
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre(target));
        return true;
    }

    bool click(const QString& name) const { return click(item(name)); }

    // The key goes to the window, which hands it to the item with the focus or to a shortcut.
    // Callers therefore click into a field first when the key is meant for it.
    void key(int key, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::keyClick(window(), Qt::Key(key), modifiers);
    }

    // Types ASCII text key by key into whatever has the focus.
    void keys(const QString& typed) const
    {
        // toLatin1() gives 0 for a character outside Latin-1, so such text has to go through
        // paste(). An empty string sends no key, which leaves the field focused and unchanged.
        for (const QChar character : typed)
            QTest::keyClick(window(), character.toLatin1());
    }

    // Clicks into a text field and types, as a user would.
    bool type(const QString& name, const QString& typed) const
    {
        if (!click(name))
            return false;
        keys(typed);
        return true;
    }

    // Pastes through the clipboard and the Edit shortcut, for characters no key types.
    bool paste(const QString& name, const QString& pasted) const
    {
        if (!click(name))
            return false;
        // This replaces the clipboard for the whole process and beyond the test, so tests that
        // compare the clipboard clear it first.
        QGuiApplication::clipboard()->setText(pasted);
        key(Qt::Key_V, Qt::ControlModifier);
        return true;
    }

    // A visible entry of an open pop-up (the picker's list or a menu), found by its text.
    QQuickItem* popupEntry(const QString& label) const
    {
        // Requiring an empty object name keeps out the Desk's own named buttons. Titles in the
        // menu bar match as well, which editMenu() uses to find "Edit" before its menu is open.
        return find(window()->contentItem(), [&label](QQuickItem* at) {
            return at->inherits("QQuickAbstractButton") && !at->inherits("QQuickComboBox") &&
                   at->objectName().isEmpty() && at->property("text").toString() == label &&
                   at->isVisible();
        });
    }

    // Clicks `opener`, waits for its pop-up to show the entry and clicks that.
    bool choose(QQuickItem* opener, const QString& label) const
    {
        if (!click(opener))
            return false;
        // Filled by the lambda on each try, so the entry clicked at the end is the one found in
        // the latest frame. The wait comes before the click in the && below, so a null entry is
        // never clicked.
        QQuickItem* entry = nullptr;
        const auto shown = [&] {
            settle();
            return (entry = popupEntry(label)) != nullptr;
        };
        return QTest::qWaitFor(shown, 10000) && click(entry);
    }

    // Works only while the picker is on show, because a hidden list makes the click fail at once
    // instead of after the wait.
    bool pick(const QString& label) const
    {
        return choose(item(QStringLiteral("appPicker")), label);
    }

    // The recognizer hears the words, and they reach the session.
    bool hear(const QString& words) const
    {
        // First offers the words until the rig accepts them, then waits for the session to hold
        // them. Heard text arrives with a space in front, so "still there" is awaited as " still
        // there". The whole property is compared, so this suits the first words of a session; text
        // already standing there would make it time out.
        return QTest::qWaitFor([&] { return rig->hear(words); }, 10000) &&
               QTest::qWaitFor([&] { return field("words").toString() == u' ' + words; }, 10000);
    }

    // Waits for a session flag to be set.
    bool becomes(const char* flag) const
    {
        return QTest::qWaitFor([this, flag] { return field(flag).toBool(); }, 10000);
    }

    // Opens the picker on two applications, Zoom being preselected.
    bool openPicker()
    {
        // The offer has to stand before the click, because that click starts the listing the
        // picker shows. startNeedsConsent() confirms that 22 is the one selected.
        rig->offer({{11, QStringLiteral("Firefox")}, {22, QStringLiteral("Zoom")}});
        if (!click(QStringLiteral("mainAction")))
            return false;
        return becomes("choosing");
    }

    // Consent comes before the start button, which stays disabled without it. The || stops at the
    // first step that fails, so no later click lands on a window in the wrong state.
    bool goLive()
    {
        if (!openPicker() || !click(QStringLiteral("consentBox")) ||
            !click(QStringLiteral("startButton")))
            return false;
        return becomes("live");
    }

    // Works from a state that shows the chips; once a transcript is up they are hidden and the
    // click returns false. Three cards do not mean that the model has answered: the wait also ends
    // while a model answer is held back, so tests about the model check "engine" afterwards.
    bool practise(int chip)
    {
        if (!click(QStringLiteral("chip%1").arg(chip)))
            return false;
        return QTest::qWaitFor([this] { return field("cards").toStringList().size() == 3; }, 10000);
    }

private slots:
    // Runs once, before init() builds the first window. Qt wants the graphics API chosen before
    // any window starts to render, so this cannot move into init().
    void initTestCase()
    {
        // Drawn in software, so every machine lays the Desk out alike.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void init()
    {
        rig = std::make_unique<Rig>();
        QVERIFY(window());
        window()->setTitle(QStringLiteral("Murmurline"));
        // pin() relies on the window starting on top, and expects the first click to take this
        // flag away.
        window()->setFlag(Qt::WindowStaysOnTopHint, true);
        // Tall enough that the main column's content needs no scrolling.
        window()->resize(398, 1100);
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // Exposure alone is not enough: key presses and focus need the window to be active, so
        // tests that type would fail at random without this second wait.
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }

    // The rig lets held calls go and waits for the session's tasks before it goes.
    void cleanup() { rig.reset(); }

    // Which sections show in each state, and what the main action button says.
    void states_data()
    {
        // `state` picks the steps in states(), `shown` lists the sections expected on show, and
        // `action` names an entry of its table of titles. A section left out of `shown` has to be
        // hidden. Picking has no action, as the main button is not on show there.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("action");

        // clang-format off
        QTest::newRow("picking") << "picking" << QStringList{"picker"} << QString();
        QTest::newRow("idle") << "idle"
            << QStringList{"empty", "notes", "entry", "controls"} << "choose";
        // The entry row goes away as soon as a listing or a start is under way, while the notes
        // stay until the session is live.
        QTest::newRow("discovering") << "discovering"
            << QStringList{"empty", "notes", "controls"} << "connecting";
        QTest::newRow("starting") << "starting"
            << QStringList{"empty", "notes", "controls"} << "connecting";
        // Being live brings no transcript by itself: the empty state stays up, with another title,
        // until words are heard.
        QTest::newRow("live") << "live"
            << QStringList{"empty", "controls", "liveTag"} << "stop";
        QTest::newRow("practised") << "practised"
            << QStringList{"transcript", "actions", "entry", "controls"} << "choose";
        QTest::newRow("practised, discovering") << "practised, discovering"
            << QStringList{"transcript", "actions", "controls"} << "connecting";
        QTest::newRow("live, hearing") << "live, hearing"
            << QStringList{"transcript", "controls", "liveTag"} << "stop";
        QTest::newRow("stopped after hearing") << "stopped"
            << QStringList{"transcript", "actions", "entry", "controls"} << "choose";
        // clang-format on
    }

    void states()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, shown);
        QFETCH(QString, action);

        // Holding the listing keeps "loading" set for as long as the test needs. Without the hold
        // the listing could finish before the sections are checked. The hold has to come before
        // the click.
        const auto discover = [this] {
            rig->holdListing(true);
            return click(QStringLiteral("mainAction")) && becomes("loading");
        };
        if (state == QLatin1String("picking")) {
            QVERIFY(openPicker());
        } else if (state == QLatin1String("discovering")) {
            QVERIFY(discover());
        } else if (state == QLatin1String("starting")) {
            // The start is held in the same way. The picker has then closed while loading goes on,
            // which sets this state apart from picking and from live.
            rig->holdStart(true);
            QVERIFY(openPicker());
            QVERIFY(click(QStringLiteral("consentBox")));
            QVERIFY(click(QStringLiteral("startButton")));
            QTRY_VERIFY(field("loading").toBool());
            QVERIFY(!field("choosing").toBool());
        } else if (state == QLatin1String("live")) {
            QVERIFY(goLive());
        } else if (state == QLatin1String("practised")) {
            QVERIFY(practise(0));
        } else if (state == QLatin1String("practised, discovering")) {
            QVERIFY(practise(0));
            QVERIFY(discover());
        } else if (state == QLatin1String("live, hearing") || state == QLatin1String("stopped")) {
            QVERIFY(goLive());
            QVERIFY(hear(QStringLiteral("can we add a second site")));
            // Only "stopped" goes on to end the session. Its row expects the transcript to stay on
            // show and the actions and entry row to return.
            if (state == QLatin1String("stopped")) {
                QVERIFY(click(QStringLiteral("mainAction")));
                QTRY_VERIFY(!field("live").toBool());
            }
        }
        settle();

        // Each section by the items that make it up; the header's buttons always show.
        const QList<QPair<QString, QStringList>> sections{
            {"picker", {"pickerPanel"}},
            {"empty", {"emptyState"}},
            {"notes", {"notesField", "practiceChips"}},
            {"transcript", {"transcriptView"}},
            {"actions", {"clearButton", "nextButton"}},
            {"entry", {"entryRow"}},
            {"controls", {"mainAction", "statusFooter"}},
            {"liveTag", {"liveTag"}},
            {"header", {"pinButton", "hideButton"}}};
        // Checks both ways: an item has to be on show exactly when its section is listed. In the
        // "live" row, for example, "entryRow" has to be hidden because "entry" is not in the list.
        // The item's name is the failure message.
        for (const auto& [section, items] : sections) {
            for (const QString& name : items)
                QVERIFY2(shows(name) ==
                             (section == QLatin1String("header") || shown.contains(section)),
                         qPrintable(name));
        }

        // The main action's title, symbol and whether it can be pressed, by what it does now.
        const QMap<QString, std::tuple<QString, QString, bool>> actions{
            {"choose", {"Choose meeting app", "waveform", true}},
            {"connecting", {"Connecting\u2026", "waveform", false}},
            {"stop", {"Stop listening", "stop.fill", true}}};
        if (shown.contains(QLatin1String("controls"))) {
            // On a const map, operator[] gives a default value for an unknown key. This check
            // reports a mistyped action by itself instead of as a wrong title.
            QVERIFY(actions.contains(action));
            const auto& [title, symbol, enabled] = actions[action];
            QCOMPARE(text(QStringLiteral("mainAction")), title);
            QCOMPARE(item(QStringLiteral("mainAction"))->property("symbol").toString(), symbol);
            QCOMPARE(item(QStringLiteral("mainAction"))->isEnabled(), enabled);
        }
        if (shown.contains(QLatin1String("empty"))) {
            // The empty state serves two cases, waiting for a brief and listening with nothing
            // heard yet, and only the title tells them apart.
            const bool live = field("live").toBool();
            QCOMPARE(text(QStringLiteral("emptyTitle")),
                     live ? QStringLiteral("Listening to Zoom")
                          : QStringLiteral("Ready for the brief?"));
        }
    }

    // Consent lasts for one session. Stopping drops it in the coach, and the picker opened
    // afterwards has to show the box unticked and the start button disabled.
    void stopListeningClearsConsent()
    {
        QVERIFY(goLive());
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(!field("live").toBool());
        QVERIFY(!field("consent").toBool());
        QCOMPARE(text(QStringLiteral("mainAction")), QStringLiteral("Choose meeting app"));
        QVERIFY(openPicker());
        QVERIFY(!item(QStringLiteral("consentBox"))->property("checked").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    // "Start listening" needs both the consent and a selected application.
    void startNeedsConsent()
    {
        QVERIFY(openPicker());
        // The selected number is compared as well as the name on show, so a list that shows one
        // application and would start another is noticed.
        QCOMPARE(field("selected").toInt(), 22);
        QCOMPARE(item(QStringLiteral("appPicker"))->property("displayText").toString(),
                 QStringLiteral("Zoom"));
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(field("consent").toBool());
        QVERIFY(item(QStringLiteral("startButton"))->isEnabled());
        // Ticking again takes the consent back, and the button has to follow in that direction
        // too.
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(!field("consent").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    // With no applications to offer, the picker still opens, with selection 0 and list index -1.
    // Consent alone must not enable the start. openPicker() is not used here because it would
    // offer two applications.
    void startNeedsAnApp()
    {
        rig->offer({});
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(field("choosing").toBool());
        QCOMPARE(field("selected").toInt(), 0);
        QCOMPARE(item(QStringLiteral("appPicker"))->property("currentIndex").toInt(), -1);
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(field("consent").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    // Takes the preselected application away first, so that enabling the button can only come from
    // the pick. Consent is given before the pick, which shows that the order of the two does not
    // matter.
    void choosingAnAppEnablesStart()
    {
        QVERIFY(openPicker());
        // No entry matches a selection of 0, so none shows as chosen.
        coach()->setProperty("selected", 0);
        QTRY_COMPARE(item(QStringLiteral("appPicker"))->property("currentIndex").toInt(), -1);
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(pick(QStringLiteral("Firefox")));
        QTRY_COMPARE(field("selected").toInt(), 11);
        QVERIFY(item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(click(QStringLiteral("startButton")));
        QTRY_VERIFY(field("live").toBool());
        // The session has to run on the application picked, not on Zoom, which was preselected
        // when the picker opened.
        QCOMPARE(field("source").toString(), QStringLiteral("Firefox"));
    }

    // Cancelling drops the consent along with the picker and starts nothing. The second
    // openPicker() shows that the main action still works and that the tick has not survived.
    void cancelClosesThePicker()
    {
        QVERIFY(openPicker());
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(click(QStringLiteral("cancelButton")));
        QTRY_VERIFY(!field("choosing").toBool());
        QVERIFY(!field("consent").toBool());
        QVERIFY(!field("live").toBool());
        settle();
        QVERIFY(shows(QStringLiteral("emptyState")));
        QVERIFY(shows(QStringLiteral("mainAction")));
        QVERIFY(openPicker());
        QVERIFY(!item(QStringLiteral("consentBox"))->property("checked").toBool());
    }

    // Typed questions: blank ones are ignored and stay; others are coached as typed.
    void send_data()
    {
        // `typed` is entered key by key and `pasted` goes through the clipboard. Each row submits
        // with Return or with the arrow button, and `coached` says whether the session should take
        // the text.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<bool>("coached");

        QTest::newRow("nothing, Return") << QString() << QString() << true << false;
        QTest::newRow("nothing, arrow") << QString() << QString() << false << false;
        QTest::newRow("spaces, Return") << QStringLiteral("   ") << QString() << true << false;
        QTest::newRow("spaces, arrow") << QStringLiteral("   ") << QString() << false << false;
        QTest::newRow("tab and wide spaces")
            << QString() << QStringLiteral("\t\u00A0\u2003\u3000 ") << true << false;
        QTest::newRow("padded question")
            << QStringLiteral("  Can you start on Monday?  ") << QString() << true << true;
        QTest::newRow("question, arrow")
            << QStringLiteral("Could we add a site?") << QString() << false << true;
        // Only space separators and tabs are trimmed; these are neither.
        QTest::newRow("byte order mark") << QString() << QStringLiteral(" \uFEFF ") << true << true;
        QTest::newRow("word between tabs")
            << QString() << QStringLiteral("\tbudget\t") << true << true;
    }

    void send()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(bool, byReturn);
        QFETCH(bool, coached);

        QVERIFY(type(QStringLiteral("entryField"), typed));
        if (!pasted.isEmpty())
            QVERIFY(paste(QStringLiteral("entryField"), pasted));
        // No row fills both columns, so the second click into the field, made by paste(), cannot
        // put the pasted text into the middle of typed text.
        const QString entry = typed + pasted;
        QCOMPARE(text(QStringLiteral("entryField")), entry);

        if (byReturn)
            key(Qt::Key_Return);
        else
            QVERIFY(click(QStringLiteral("sendButton")));

        // A blank entry leaves the session untouched and the field as it was, so neither words nor
        // source may be set.
        if (!coached) {
            QCOMPARE(field("words").toString(), QString());
            QCOMPARE(field("source").toString(), QString());
            QCOMPARE(text(QStringLiteral("entryField")), entry);
            return;
        }
        // Trimming only decides whether the entry is blank. "  Can you start on Monday?  " reaches
        // the session with its spaces on both sides, and the transcript line below shows them too.
        QCOMPARE(field("words").toString(), entry);
        QCOMPARE(field("source").toString(), QStringLiteral("Typed question"));
        QCOMPARE(text(QStringLiteral("entryField")), QString());
        QTRY_COMPARE(field("cards").toStringList().size(), 3);
        settle();
        QCOMPARE(item(QStringLiteral("sourceTag"))->property("title").toString(),
                 QStringLiteral("TYPED QUESTION"));
        QCOMPARE(text(QStringLiteral("transcriptLine")), entry);
    }

    void chips_data()
    {
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("label");
        QTest::newRow("Second location") << 0 << QStringLiteral("Second location");
        QTest::newRow("Friday deadline") << 1 << QStringLiteral("Friday deadline");
        QTest::newRow("Budget limit") << 2 << QStringLiteral("Budget limit");
    }

    // The chip's number is also its index in examples() and the value of "sample". The cards can
    // be compared with cues() directly because the rig starts without a model, so the practice
    // guide writes them.
    void chips()
    {
        QFETCH(int, chip);
        QFETCH(QString, label);

        QCOMPARE(text(QStringLiteral("chip%1").arg(chip)), label);
        QVERIFY(practise(chip));
        QCOMPARE(field("words").toString(), examples().at(chip));
        QCOMPARE(field("source").toString(), QStringLiteral("Practice"));
        QCOMPARE(field("sample").toLongLong(), qint64(chip));
        QCOMPARE(field("cards").toStringList(), cues(examples().at(chip)));
        settle();
        QCOMPARE(item(QStringLiteral("sourceTag"))->property("title").toString(),
                 QStringLiteral("PRACTICE"));
    }

    void nextExample_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("sequence");
        // A typed question does not count as an example. The position still stands at 0, so the
        // next one is 1; after 4 it wraps round to 0.
        QTest::newRow("after a typed question at start-up")
            << QStringLiteral("typed") << QList<int>{1, 2, 3, 4, 0, 1};
        QTest::newRow("after Budget limit") << QStringLiteral("chip") << QList<int>{3, 4, 0};
    }

    void nextExample()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, sequence);

        if (start == QLatin1String("typed")) {
            QVERIFY(type(QStringLiteral("entryField"), QStringLiteral("Hello there")));
            key(Qt::Key_Return);
            QCOMPARE(field("words").toString(), QStringLiteral("Hello there"));
        } else {
            QVERIFY(practise(2));
        }
        // Words, sample and source are compared straight after the click, as the button sets them
        // at once. The cards may arrive later and are waited for.
        for (const int expected : sequence) {
            QVERIFY(click(QStringLiteral("nextButton")));
            QCOMPARE(field("sample").toLongLong(), qint64(expected));
            QCOMPARE(field("words").toString(), examples().at(expected));
            QCOMPARE(field("source").toString(), QStringLiteral("Practice"));
            QTRY_COMPARE(field("cards").toStringList().size(), 3);
        }
    }

    void clearEmptiesNotesAndEntry()
    {
        // The notes are typed before practising because the field is hidden while a transcript is
        // on show.
        QVERIFY(type(QStringLiteral("notesArea"), QStringLiteral("Acme, two sites")));
        QCOMPARE(field("brief").toString(), QStringLiteral("Acme, two sites"));
        QVERIFY(practise(0));
        QVERIFY(type(QStringLiteral("entryField"), QStringLiteral("a draft")));
        QVERIFY(click(QStringLiteral("clearButton")));

        QCOMPARE(field("words").toString(), QString());
        QCOMPARE(field("cards").toStringList(), QStringList());
        QCOMPARE(field("source").toString(), QString());
        QCOMPARE(field("brief").toString(), QString());
        QCOMPARE(text(QStringLiteral("entryField")), QString());
        settle();
        QVERIFY(shows(QStringLiteral("emptyState")));
        QCOMPARE(text(QStringLiteral("notesArea")), QString());
        QCOMPARE(text(QStringLiteral("emptyTitle")), QStringLiteral("Ready for the brief?"));
    }

    // The footer names the engine, or whether the model is ready before any coaching.
    void footer_data()
    {
        // `steps` names what the rig's model does and what the test then clicks. An empty value
        // means no coaching at all, and "practise" coaches without setting up any model answer.
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");

        QTest::newRow("start, no model") << false << ""
                                         << "Practice guide only";
        QTest::newRow("start, model") << true << ""
                                      << "Local model ready";
        QTest::newRow("guide only") << false << "practise"
                                    << "Practice guide";
        QTest::newRow("model working") << true << "hold"
                                       << "Thinking locally\u2026";
        QTest::newRow("model cards") << true << "answer"
                                     << "Local model";
        // The reply set up for this row makes a promise. It is turned down, and the footer names
        // the guide although the model did answer.
        QTest::newRow("model screened out") << true << "promise"
                                            << "Practice guide";
        QTest::newRow("model failed") << true << "fail"
                                      << "Practice guide \u00B7 AI unavailable";
        QTest::newRow("stopped while working") << true << "pause"
                                               << "Paused";
        QTest::newRow("cleared, model") << true << "clear"
                                        << "Local model ready";
        QTest::newRow("cleared, no model") << false << "clear"
                                           << "Practice guide only";
    }

    void footer()
    {
        QFETCH(bool, available);
        QFETCH(QString, steps);
        QFETCH(QString, expected);

        // Availability and the model's answer are both set before practise(), since that click
        // starts the coaching that asks for them.
        rig->setAvailable(available);
        const QStringList fine{QStringLiteral("Let me check both sites and come back to you."),
                               QStringLiteral("Which site matters most this month?"),
                               QStringLiteral("Confirm what the current quote covers.")};
        // The extra argument holds the answer back, so the footer stays at "Thinking locally" for
        // the check, or until the picker is opened in the "pause" row.
        if (steps == QLatin1String("hold") || steps == QLatin1String("pause"))
            rig->answer(fine, true);
        else if (steps == QLatin1String("answer") || steps == QLatin1String("clear"))
            rig->answer(fine);
        else if (steps == QLatin1String("promise"))
            rig->answer({QStringLiteral("I guarantee it will be done."), fine[1], fine[2]});
        else if (steps == QLatin1String("fail"))
            rig->fail(QStringLiteral("Connection refused"));

        if (!steps.isEmpty())
            QVERIFY(practise(0));
        // Waits until the model is really at work, then opens and cancels the picker. Done any
        // earlier, there would be no work to interrupt and the footer would have no reason to say
        // "Paused".
        if (steps == QLatin1String("pause")) {
            QTRY_COMPARE(field("engine").toString(), QStringLiteral("Thinking locally\u2026"));
            QVERIFY(openPicker());
            QVERIFY(click(QStringLiteral("cancelButton")));
            QTRY_VERIFY(!field("choosing").toBool());
        }
        if (steps == QLatin1String("clear")) {
            // Lets the coaching finish first, so that clearing is tested on final cards and not on
            // an answer still on its way.
            QTRY_COMPARE(field("engine").toString(), available ? QStringLiteral("Local model")
                                                               : QStringLiteral("Practice guide"));
            QVERIFY(click(QStringLiteral("clearButton")));
        }
        QTRY_COMPARE(text(QStringLiteral("engineLabel")), expected);
        // "engine" is empty exactly when no coaching stands, before the first or after a clear.
        // The label then falls back to whether a model is available.
        QCOMPARE(field("engine").toString().isEmpty(), steps.isEmpty() || steps == "clear");
        settle();
        QVERIFY(shows(QStringLiteral("statusFooter")));
    }

    // The label has to follow a change in both directions with no coaching and no click in
    // between. The first line also fixes the rig's starting point, which is no model.
    void footerFollowsAvailability()
    {
        QCOMPARE(text(QStringLiteral("engineLabel")), QStringLiteral("Practice guide only"));
        rig->setAvailable(true);
        QTRY_COMPARE(text(QStringLiteral("engineLabel")), QStringLiteral("Local model ready"));
        rig->setAvailable(false);
        QTRY_COMPARE(text(QStringLiteral("engineLabel")), QStringLiteral("Practice guide only"));
    }

    // The error line shows above whatever the main column shows.
    void errorLine_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("content");
        QTest::newRow("empty state") << QStringLiteral("empty") << QStringLiteral("emptyState");
        QTest::newRow("transcript")
            << QStringLiteral("transcript") << QStringLiteral("transcriptView");
        QTest::newRow("picker") << QStringLiteral("picker") << QStringLiteral("pickerPanel");
    }

    void errorLine()
    {
        QFETCH(QString, state);
        QFETCH(QString, content);

        // Long enough to wrap in a window 398 pixels wide, which the check of the line count below
        // depends on.
        const QString description =
            QStringLiteral("The audio server at pipewire-0 refused the connection because the "
                           "socket belongs to another user, and no other server was found.");
        QVERIFY(!shows(QStringLiteral("errorLine")));
        if (state == QLatin1String("transcript"))
            QVERIFY(practise(1));
        if (state == QLatin1String("picker")) {
            // A discovery that fails while the picker is open leaves it open.
            QVERIFY(openPicker());
            rig->refuse(description);
            // The main action is hidden while the picker is open, so this second discovery is
            // started through the rig and not by a click.
            rig->choose();
        } else {
            rig->refuse(description);
            QVERIFY(click(QStringLiteral("mainAction")));
        }
        // The message may have words of its own in front of the description, so only its end is
        // compared here. The line on show has to match the whole of it.
        QTRY_VERIFY(field("error").toString().endsWith(description));
        QTRY_VERIFY(!field("loading").toBool());
        settle();

        QVERIFY(shows(QStringLiteral("errorLine")));
        QVERIFY(shows(content));
        QQuickItem* line = item(QStringLiteral("errorLine"));
        QCOMPARE(line->property("text").toString(), field("error").toString());
        QVERIFY(line->property("lineCount").toInt() > 1);
        // Both edges are taken in scene coordinates, as the line and the content may have
        // different parents. The line has to end at or above the top of the content.
        const qreal bottom = line->mapToScene(QPointF(0, line->height())).y();
        QVERIFY(bottom <= item(content)->mapToScene(QPointF(0, 0)).y());
        if (state != QLatin1String("picker"))
            QCOMPARE(text(QStringLiteral("mainAction")), QStringLiteral("Choose meeting app"));
    }

    // The transcript line: the newest 190 characters, on at most 4 lines, cut at the start.
    void transcriptLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("width");
        // `cut` stands for an ellipsis put in because the text did not fit 4 lines, not for the
        // limit of 190 characters, which shortens the text without a mark.
        QTest::addColumn<bool>("cut");

        // 30 characters ten times make 300, well over the limit. The row using them still expects
        // no ellipsis, since the newest 190 fit on 4 lines.
        const QString words = QStringLiteral("we need the second site ready ").repeated(10);
        QTest::newRow("short") << QStringLiteral("Can we talk budget?") << QString() << 398
                               << false;
        QTest::newRow("long, fits 4 lines") << words << QString() << 398 << false;
        QTest::newRow("long and wide, narrow window")
            << QStringLiteral("WMWMWMWMWM ").repeated(25) << QString() << 350 << true;
        // Each "e" here is followed by a combining accent, so one visible character takes two code
        // units. Counting code units would keep fewer visible characters than the limit allows.
        QTest::newRow("clusters") << QString() << QStringLiteral("e\u0301 ").repeated(150) << 350
                                  << false;
        // A thumb and its skin tone make one visible character out of four UTF-16 units, the
        // hardest case for a cut that must not split characters.
        QTest::newRow("wide clusters")
            << QString() << QStringLiteral("\U0001F44D\U0001F3FD").repeated(200) << 350 << true;
    }

    void transcriptLine()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(int, width);
        QFETCH(bool, cut);

        window()->resize(width, window()->height());
        QVERIFY(type(QStringLiteral("entryField"), typed));
        if (!pasted.isEmpty())
            QVERIFY(paste(QStringLiteral("entryField"), pasted));
        key(Qt::Key_Return);
        const QString words = field("words").toString();
        QCOMPARE(words, typed + pasted);
        settle();

        // The most that may be shown, worked out from the session's words and not from the line
        // itself.
        const QString tail = text::last(words, 190);
        QQuickItem* line = item(QStringLiteral("transcriptLine"));
        const QString shown = line->property("text").toString();
        QVERIFY(line->property("lineCount").toInt() <= 4);
        QCOMPARE(shown.startsWith(QChar(0x2026)), cut);
        if (!cut) {
            QCOMPARE(shown, tail);
            return;
        }
        // The newest words show, and the cut keeps whole characters and all 4 lines.
        const QString kept = shown.mid(1);
        QVERIFY(tail.endsWith(kept));
        // The counts of the kept and the dropped part add up to the whole only if the cut falls
        // between characters. A thumb parted from its skin tone would count once on each side and
        // make the sum one too large.
        QCOMPARE(text::count(kept) + text::count(tail.left(tail.size() - kept.size())),
                 text::count(tail));
        // A cut that took away more than needed could leave 3 lines, which the limit above would
        // still accept.
        QCOMPARE(line->property("lineCount").toInt(), 4);
    }

    void cardsShowInFullAndCopy()
    {
        rig->setAvailable(true);
        const QString reply = QStringLiteral(
            "Let me look at what a second location would involve for the schedule, the team "
            "and the equipment, and come back to you with what changes and what stays.");
        rig->answer({reply, QStringLiteral("Which site should open first?"),
                     QStringLiteral("Check the scope note before replying.")});
        QVERIFY(practise(0));
        // practise() can return on the guide's cards, before the model's have replaced them.
        // Without this wait the texts read below could change during the test.
        QTRY_COMPARE(field("engine").toString(), QStringLiteral("Local model"));
        settle();

        const QStringList tags{QStringLiteral("SAY"), QStringLiteral("ASK NEXT"),
                               QStringLiteral("CHECK")};
        const QStringList cards = field("cards").toStringList();
        for (int position = 0; position < 3; ++position) {
            QQuickItem* card = item(QStringLiteral("card%1").arg(position));
            QVERIFY(card && card->isVisible());
            QQuickItem* body = find(card, QStringLiteral("cardText"));
            QCOMPARE(body->property("text").toString(), cards[position]);
            // Never truncated: the card holds all of its text.
            QVERIFY(card->height() >= body->property("contentHeight").toReal());
            // Checked on its own first, because the next line uses the interface without a test
            // for null.
            QVERIFY(QAccessible::queryAccessibleInterface(card));
            QCOMPARE(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name),
                     tags[position]);
        }
        QQuickItem* say = find(item(QStringLiteral("card0")), QStringLiteral("cardText"));
        // Makes sure that the reply really wraps. On a single line the height check above would
        // prove little.
        QVERIFY(say->property("lineCount").toInt() >= 4);

        // Emptied so that text left by an earlier test cannot pass for the copy. The click then
        // gives the card's text the focus, which the two shortcuts need.
        QGuiApplication::clipboard()->clear();
        QVERIFY(click(say));
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), reply);
    }

    // The Edit menu's items act on the text control that had the focus before the menu opened.
    void editMenu_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Select All, then Copy") << QStringLiteral("copy");
        QTest::newRow("Select All, then Cut") << QStringLiteral("cut");
    }

    void editMenu()
    {
        QFETCH(QString, command);

        // The title "Edit" in the menu bar is itself found as an entry, clicked as the opener, and
        // the item is then awaited in the open menu.
        const auto edit = [this](const QString& label) {
            return choose(popupEntry(QStringLiteral("Edit")), label);
        };

        QGuiApplication::clipboard()->clear();
        QVERIFY(type(QStringLiteral("entryField"), QStringLiteral("two sites")));
        // Opening a menu moves the focus away from the field. Both the selection made here and the
        // command after it have to reach the field all the same.
        QVERIFY(edit(QStringLiteral("Select All")));
        QVERIFY(edit(command == QLatin1String("copy") ? QStringLiteral("Copy")
                                                      : QStringLiteral("Cut")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two sites"));
        QCOMPARE(text(QStringLiteral("entryField")),
                 command == QLatin1String("copy") ? QStringLiteral("two sites") : QString());

        // Paste puts it into the notes, once they have the focus.
        QVERIFY(click(QStringLiteral("notesArea")));
        // Pastes what Copy or Cut left on the clipboard above, so the steps have to stay in this
        // order.
        QVERIFY(edit(QStringLiteral("Paste")));
        QTRY_COMPARE(field("brief").toString(), QStringLiteral("two sites"));
    }

    void pin_data()
    {
        QTest::addColumn<QString>("title");
        // Whether the click should reach the window's flag; both rows expect that it does. The
        // second title differs from the first only in the case of its first letter.
        QTest::addColumn<bool>("found");
        QTest::newRow("window titled Murmurline") << QStringLiteral("Murmurline") << true;
        // The Desk's own window is switched, whatever its title.
        QTest::newRow("another title") << QStringLiteral("murmurline") << true;
    }

    void pin()
    {
        QFETCH(QString, title);
        QFETCH(bool, found);

        window()->setTitle(title);
        QQuickItem* button = item(QStringLiteral("pinButton"));
        // The filled pin stands for a window kept on top, which is how init() leaves it. The first
        // click has to change the symbol and the window's flag together, and the second has to
        // restore both.
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("pin.fill"));
        QVERIFY(click(button));
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("pin"));
        QCOMPARE(bool(window()->flags() & Qt::WindowStaysOnTopHint), !found);
        QVERIFY(click(button));
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("pin.fill"));
        QVERIFY(window()->flags() & Qt::WindowStaysOnTopHint);
    }

    // Hiding minimises the window; listening goes on.
    void hide_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("hide button") << false;
        QTest::newRow("Ctrl+H") << true;
    }

    void hide()
    {
        QFETCH(bool, byKey);

        // Goes live before hiding, as the point is that the session outlasts the window being on
        // show.
        QVERIFY(goLive());
        if (byKey)
            key(Qt::Key_H, Qt::ControlModifier);
        else
            QVERIFY(click(QStringLiteral("hideButton")));
        // windowStates() is a set of flags, so the minimised bit is tested by itself. The wait
        // allows for a window system that reports the change later.
        QTRY_VERIFY(window()->windowStates() & Qt::WindowMinimized);
        QVERIFY(field("live").toBool());
        // The "live" flag alone could be stale; new words arriving show that the session still
        // listens. They are the first ones heard, as hear() requires.
        QVERIFY(hear(QStringLiteral("still there")));
    }

    // Where the main column cuts its content, the cut fades out and the scroll bar shows beside
    // the content; scrolled to the end, the last of it shows whole.
    void mainColumnScrolls()
    {
        // Lower than init()'s 1100 pixels, so that the transcript, cards and buttons no longer
        // fit.
        window()->resize(398, 655);
        QVERIFY(practise(0));
        settle();
        QQuickItem* column = item(QStringLiteral("mainColumn"));
        // Only a direct child of the column counts, which leaves out a scroll bar belonging to
        // anything nested inside it.
        QQuickItem* bar = find(column, [column](QQuickItem* at) {
            return at->parentItem() == column && at->inherits("QQuickScrollBar") &&
                   at->property("orientation").toInt() == Qt::Vertical;
        });
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->property("policy").toInt(), 2); // ScrollBar.AlwaysOn
        // The bar's x is measured in the column, its parent, so a value of at least the column's
        // width puts it outside the right edge, where it covers no content.
        QVERIFY(bar->x() >= column->width());
        const auto bottom = [](QQuickItem* at) { return at->mapToScene({0, at->height()}).y(); };
        QQuickItem* clear = item(QStringLiteral("clearButton"));
        // Confirms that the content is cut at this height. If a change to the layout made it fit,
        // the test would fail here and not at the fades.
        QVERIFY(bottom(clear) > bottom(column));
        QTRY_VERIFY(shows(QStringLiteral("bottomFade")));
        QVERIFY(!shows(QStringLiteral("topFade")));

        const QPointF inside = column->mapToScene({column->width() / 2, column->height() / 2});
        // Each turn sends -120, one notch of a common wheel, towards the end of the content. The
        // loop stops once the lower fade is gone, and the limit of 20 keeps a column that does not
        // scroll from hanging the test.
        for (int turns = 0; turns < 20 && shows(QStringLiteral("bottomFade")); ++turns) {
            QWheelEvent wheel(inside, window()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window(), &wheel);
            settle();
        }
        QTRY_VERIFY(!shows(QStringLiteral("bottomFade")));
        QVERIFY(shows(QStringLiteral("topFade")));
        // Half a pixel is allowed for fractional positions left by scrolling and layout.
        QVERIFY(bottom(clear) <= bottom(column) + 0.5);

        // With room for all of it, nothing is cut and nothing fades.
        window()->resize(398, 1100);
        settle();
        QTRY_VERIFY(!shows(QStringLiteral("bottomFade")) && !shows(QStringLiteral("topFade")));
        QCOMPARE(bar->property("policy").toInt(), 0); // ScrollBar.AsNeeded
    }

    // The notes field shows 2 lines at least and 4 at most, then scrolls.
    void notesGrowThenScroll()
    {
        QQuickItem* notes = item(QStringLiteral("notesField"));
        QQuickItem* area = item(QStringLiteral("notesArea"));
        settle();
        const qreal line = notes->property("lineHeight").toReal();
        QVERIFY(line > 0);
        // 12 pixels above and below the text. With a line of 20 pixels, two lines come to 64 and
        // four to 104.
        const qreal padding = 2 * 12;
        // Layouts round to whole pixels.
        QVERIFY(qAbs(notes->height() - (2 * line + padding)) <= 1);

        QVERIFY(type(QStringLiteral("notesArea"), QStringLiteral("Client: Acme")));
        for (const QString& next : {QStringLiteral("Goal: two sites"), QStringLiteral("By May")}) {
            key(Qt::Key_Return);
            keys(next);
        }
        QCOMPARE(field("brief").toString(),
                 QStringLiteral("Client: Acme\nGoal: two sites\nBy May"));
        settle();
        QCOMPARE(area->property("lineCount").toInt(), 3);
        // Three lines have to fall strictly between the two limits, by more than the pixel allowed
        // for rounding. With a line of 20 pixels that is between 65 and 103, where three lines
        // make 84.
        QVERIFY(notes->height() > 2 * line + padding + 1);
        QVERIFY(notes->height() < 4 * line + padding - 1);

        // Five more make eight lines. The field has to stop at the height of four while the text
        // inside goes on growing, which is what leaves something to scroll.
        for (int more = 0; more < 5; ++more) {
            key(Qt::Key_Return);
            keys(QStringLiteral("more"));
        }
        settle();
        QVERIFY(qAbs(notes->height() - (4 * line + padding)) <= 1);
        QVERIFY(area->property("contentHeight").toReal() > 4 * line);
    }

    // Every control has a name and a role; icon-only buttons are named by their tooltips.
    void accessibility_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("idle") << QStringLiteral("idle");
        QTest::newRow("practised") << QStringLiteral("practised");
        QTest::newRow("picking") << QStringLiteral("picking");
    }

    // Walks the items on show in each state. Hidden branches are skipped, so it takes several
    // states to reach the controls of the picker and of the transcript.
    void accessibility()
    {
        QFETCH(QString, state);
        if (state == QLatin1String("practised"))
            QVERIFY(practise(1));
        if (state == QLatin1String("picking"))
            QVERIFY(openPicker());
        settle();

        int controls = 0;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            const bool control = at->inherits("QQuickAbstractButton") ||
                                 at->inherits("QQuickTextInput") ||
                                 at->inherits("QQuickTextEdit") || at->inherits("QQuickComboBox");
            // Controls without an object name, such as menu entries, are passed over, since a
            // failure could not say which one it meant.
            if (control && !at->objectName().isEmpty()) {
                ++controls;
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at);
                // The macro returns from this call of the lambda only. The null pointer is not
                // used, the failure is recorded and the walk goes on.
                QVERIFY2(face, qPrintable(at->objectName()));
                QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(at->objectName()));
                QVERIFY2(face->role() != QAccessible::NoRole, qPrintable(at->objectName()));
            }
            const auto children = at->childItems();
            for (QQuickItem* child : children)
                visit(child);
        };
        visit(window()->contentItem());
        // Without a lower limit, a walk that found no controls would pass.
        QVERIFY(controls >= 4);

        // The main action is hidden while the picker is open, so its role is compared only in the
        // other two states.
        if (state != QLatin1String("picking")) {
            QCOMPARE(
                QAccessible::queryAccessibleInterface(item(QStringLiteral("mainAction")))->role(),
                QAccessible::Button);
        }
        QAccessibleInterface* pin = QAccessible::queryAccessibleInterface(item("pinButton"));
        QCOMPARE(pin->text(QAccessible::Name), QStringLiteral("Keep on top"));
        QCOMPARE(pin->role(), QAccessible::Button);
        QAccessibleInterface* hide = QAccessible::queryAccessibleInterface(item("hideButton"));
        QCOMPARE(hide->text(QAccessible::Name),
                 QStringLiteral("Hide window. Audio continues while live. Ctrl+H"));
    }
};

// Supplies main(), which creates the application object before any test runs. The class is
// declared in a .cpp file, so the generated .moc has to be included after it for its signals and
// slots to link.
QTEST_MAIN(DeskTest)
#include "test_desk.moc"
