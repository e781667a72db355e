#include "deskfixture.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

// The main column and the notes field when their content outgrows them.
class TestScrolling : public DeskFixture {
    Q_OBJECT

private slots:
    // Where the main column cuts its content, the cut fades out and the scroll bar shows beside
    // the content; scrolled to the end, the last of it shows whole.
    void mainColumnScrolls()
    {
        window()->resize(398, 655);
        QVERIFY(practise(0));
        draw();
        QQuickItem* column = item(QStringLiteral("mainColumn"));
        QQuickItem* bar = find(column, [column](QQuickItem* at) {
            return at->parentItem() == column && at->inherits("QQuickScrollBar") &&
                   at->property("orientation").toInt() == Qt::Vertical;
        });
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->property("policy").toInt(), 2); // ScrollBar.AlwaysOn
        QVERIFY(bar->x() >= column->width());
        const auto bottom = [](QQuickItem* at) { return at->mapToScene({0, at->height()}).y(); };
        // The last card, below the visible part.
        QQuickItem* last = item(QStringLiteral("card2"));
        QVERIFY(bottom(last) > bottom(column));
        QTRY_VERIFY(shows(QStringLiteral("bottomFade")));
        QVERIFY(!shows(QStringLiteral("topFade")));

        // A wheel turn starts a flick that runs on the animation clock, so how far a number of
        // turns gets depends on the machine's speed: turn again whenever the last flick has come
        // to rest, until the end of the content is reached and the flick is over.
        QQuickItem* flickable = column->property("contentItem").value<QQuickItem*>();
        QVERIFY(flickable && flickable->inherits("QQuickFlickable"));
        const QPointF inside = column->mapToScene({column->width() / 2, column->height() / 2});
        const auto scrolledToEnd = [&] {
            if (flickable->property("moving").toBool())
                return false;
            if (!shows(QStringLiteral("bottomFade")))
                return true;
            QWheelEvent wheel(inside, window()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window(), &wheel);
            return false;
        };
        QVERIFY(QTest::qWaitFor(scrolledToEnd, 30000));
        QVERIFY(!shows(QStringLiteral("bottomFade")));
        QVERIFY(shows(QStringLiteral("topFade")));
        QVERIFY(bottom(last) <= bottom(column) + 0.5);

        // With room for all of it, nothing is cut and nothing fades.
        window()->resize(398, 1100);
        draw();
        QTRY_VERIFY(!shows(QStringLiteral("bottomFade")) && !shows(QStringLiteral("topFade")));
        QCOMPARE(bar->property("policy").toInt(), 0); // ScrollBar.AsNeeded
    }

    // The notes field shows 2 lines at least and 4 at most, then scrolls.
    void notesGrowThenScroll()
    {
        QQuickItem* notes = item(QStringLiteral("notesField"));
        QQuickItem* area = item(QStringLiteral("notesArea"));
        draw();
        const qreal line = notes->property("lineHeight").toReal();
        QVERIFY(line > 0);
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
        draw();
        QCOMPARE(area->property("lineCount").toInt(), 3);
        QVERIFY(notes->height() > 2 * line + padding + 1);
        QVERIFY(notes->height() < 4 * line + padding - 1);

        for (int more = 0; more < 5; ++more) {
            key(Qt::Key_Return);
            keys(QStringLiteral("more"));
        }
        draw();
        QVERIFY(qAbs(notes->height() - (4 * line + padding)) <= 1);
        QVERIFY(area->property("contentHeight").toReal() > 4 * line);
    }
};

QTEST_MAIN(TestScrolling)
#include "test_scrolling.moc"
