#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Long model cards during a call, in the window at its first size: all three show, each with
// its first lines and the rest on demand; a card that replaces another flashes for a moment.
class TestLongCards : public DeskFixture {
    Q_OBJECT

    // Three cards of 273 to 295 characters that pass the screening.
    const Cards long_{
        QStringLiteral("That makes sense, and thank you for laying it out so clearly. Before we "
                       "commit to anything, let me walk through what a second location would "
                       "mean for the schedule, the team on site and the equipment we would need "
                       "to move, and then come back to you with a clear picture of what "
                       "changes."),
        QStringLiteral("Could you tell me a little more about how the second location is used "
                       "day to day, who works there, which rooms or areas matter most to you, "
                       "and whether the opening date there is fixed or could move a few weeks if "
                       "the first site needs more of our time than we planned for now?"),
        QStringLiteral("The second location was not part of the agreed scope. Note what it adds "
                       "in time, travel and materials, keep the first site's dates as they are "
                       "until the client confirms in writing, and do not agree to a new date or "
                       "a figure on this call before the change has been written down.")};

    // The card's top and bottom inside the main column's visible area.
    bool inView(QQuickItem* target) const
    {
        QQuickItem* column = item(QStringLiteral("mainColumn"));
        const qreal top = column->mapToScene({0, 0}).y();
        const qreal itemTop = target->mapToScene({0, 0}).y();
        return itemTop >= top - 0.5 && itemTop + target->height() <= top + column->height() + 0.5;
    }

    QQuickItem* card(int position) const { return item(QStringLiteral("card%1").arg(position)); }

private slots:
    void allThreeShowDuringACall()
    {
        for (const QString& text : {long_.reply, long_.question, long_.check})
            QVERIFY(text.size() >= 273 && text.size() <= 295);
        const int chrome = qRound(window()->property("chrome").toReal());
        window()->resize(398, 655 + chrome);
        QTRY_COMPARE(window()->height(), 655 + chrome);
        QQuickItem* action = item(QStringLiteral("mainAction"));
        QTRY_VERIFY((draw(), action->mapToScene({0, action->height()}).y() <= window()->height()));
        rig->setAvailable(true);
        rig->answer(long_);
        QVERIFY(goLive());
        QVERIFY(hear(QStringLiteral("could you include our second location as well")));
        QTRY_COMPARE_WITH_TIMEOUT(field("cards").value<Cards>(), long_, 10000);
        // The guide's cards came first: the model's replaced them, and the cards flash.
        QVERIFY(card(0)->property("flashing").toBool());
        draw();

        QQuickItem* flickable =
            item(QStringLiteral("mainColumn"))->property("contentItem").value<QQuickItem*>();
        QCOMPARE(flickable->property("contentY").toReal(), 0.0);
        for (int position = 0; position < 3; ++position) {
            QVERIFY2(inView(card(position)), qPrintable(QString::number(position)));
            QVERIFY(card(position)->property("shownLines").toInt() >= 3);
        }
        // Cut ones say so, and show all on demand; the column then scrolls.
        QQuickItem* cut = card(0)->property("cut").toBool() ? card(0) : card(2);
        QVERIFY(cut->property("cut").toBool());
        QQuickItem* more = find(cut, QStringLiteral("moreButton"));
        QVERIFY(more && more->isVisible());
        QVERIFY(click(more));
        QTRY_VERIFY(!cut->property("cut").toBool());
        draw();
        QQuickItem* body = find(cut, QStringLiteral("cardText"));
        QVERIFY(cut->height() >= body->property("contentHeight").toReal());
        QCOMPARE(more->property("text").toString(), QStringLiteral("Less"));
    }

    // With room enough, nothing is cut and nothing offers more.
    void tallWindowShowsAll()
    {
        rig->setAvailable(true);
        rig->answer(long_);
        QVERIFY(goLive());
        QVERIFY(hear(QStringLiteral("could you include our second location as well")));
        QTRY_COMPARE_WITH_TIMEOUT(field("cards").value<Cards>(), long_, 10000);
        draw();
        for (int position = 0; position < 3; ++position) {
            QVERIFY(!card(position)->property("cut").toBool());
            QVERIFY(!find(card(position), QStringLiteral("moreButton"))->isVisible());
        }
    }
};

QTEST_MAIN(TestLongCards)
#include "test_longcards.moc"
