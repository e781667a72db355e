#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Nothing on screen covers a control or a text, in a window as small as on a 1366 x 768 screen
// at 125 %: after a call, Clear and Next example stand below the column, clear of the question
// field; after Clear, the heading shows whole and the Undo offer covers none of the notes.
class TestRoom : public DeskFixture {
    Q_OBJECT

    QRectF rect(const QString& name) const
    {
        QQuickItem* at = item(name);
        return at ? at->mapRectToScene(QRectF(0, 0, at->width(), at->height())) : QRectF();
    }

    // The part of the main column that shows.
    QRectF column() const { return rect(QStringLiteral("mainColumn")); }

    // The named items show, each whole in the window, and none overlaps another.
    void apart(const QStringList& names) const
    {
        draw();
        const QRectF all(QPointF(), window()->size());
        for (const QString& name : names) {
            QVERIFY2(shows(name), qPrintable(name));
            QVERIFY2(all.contains(rect(name)), qPrintable(name));
            for (const QString& other : names) {
                if (other != name)
                    QVERIFY2(!rect(name).intersects(rect(other)), qPrintable(name + u' ' + other));
            }
        }
    }

private slots:
    // A name that does not fit beside the title's words takes the next line, whole.
    void namesTakeTheirRoom()
    {
        rig->offer({{22, QStringLiteral("Music Player")}});
        QVERIFY(click(QStringLiteral("mainAction")));
        QVERIFY(becomes("choosing"));
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(click(QStringLiteral("startButton")));
        QVERIFY(becomes("live"));
        draw();
        QQuickItem* title = item(QStringLiteral("emptyTitle"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("Listening to Music Player"));
        QCOMPARE(title->property("lineCount").toInt(), 2);
        rig->feed(false);
        QTRY_VERIFY(shows(QStringLiteral("waitingLine")));
        QCOMPARE(text(QStringLiteral("waitingLine")),
                 QStringLiteral("Waiting for audio from Music Player\u2026"));
    }

    void afterACall()
    {
        const int chrome = qRound(window()->property("chrome").toReal());
        QVERIFY(goLive());
        QVERIFY(hear(QStringLiteral("could you include our second location as well")));
        QTRY_COMPARE(field("cards").value<Cards>().count(), 3);
        QVERIFY(resizeTo({398, 520 + chrome}));
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(!field("live").toBool());
        QTRY_VERIFY(shows(QStringLiteral("entryRow")));
        apart(
            {"mainColumn", "clearButton", "nextButton", "entryRow", "mainAction", "statusFooter"});

        // Scrolled down before Clear; the empty state still shows from its top.
        QQuickItem* flickable =
            item(QStringLiteral("mainColumn"))->property("contentItem").value<QQuickItem*>();
        flickable->setProperty("contentY", 120);
        QVERIFY(click(QStringLiteral("clearButton")));
        QTRY_VERIFY(shows(QStringLiteral("emptyState")));
        QTRY_VERIFY(shows(QStringLiteral("undoBar")));
        apart({"mainColumn", "undoBar", "entryRow", "mainAction", "statusFooter"});
        QCOMPARE(flickable->property("contentY").toReal(), 0.0);
        QVERIFY(rect(QStringLiteral("emptyTitle")).top() >= column().top());
        QVERIFY(!shows(QStringLiteral("topFade")));
        // Whatever of the notes shows lies in the column, above the Undo offer.
        QVERIFY(rect(QStringLiteral("undoBar")).top() >= column().bottom());
    }
};

QTEST_MAIN(TestRoom)
#include "test_room.moc"
