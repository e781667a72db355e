#include "deskfixture.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

// Long model cards during a call: whole, in a column that scrolls.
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

    // Three cards of about 200 characters that pass the screening.
    const Cards mid_{
        QStringLiteral("That makes sense. Before we commit to anything, let me walk through what "
                       "a second location would mean for the schedule and the team on site, and "
                       "come back to you with a clear picture."),
        QStringLiteral("Could you tell me how the second location is used day to day, who works "
                       "there, which rooms matter most to you, and whether its opening date is "
                       "fixed or could move a few weeks if the first site needs us?"),
        QStringLiteral("The second location was not part of the agreed scope. Note what it adds "
                       "in time, travel and materials, and keep the first site's dates until the "
                       "client confirms the change in writing.")};

    QQuickItem* flickable() const
    {
        return item(QStringLiteral("mainColumn"))->property("contentItem").value<QQuickItem*>();
    }

    // Live on Zoom with the model's cards on show, in a Desk of this size.
    bool liveWith(const Cards& cards, QSize desk)
    {
        rig->setAvailable(true);
        rig->answer(cards);
        if (!goLive() || !hear(QStringLiteral("could you include our second location as well")))
            return false;
        if (!QTest::qWaitFor([&] { return field("cards").value<Cards>() == cards; }, 10000))
            return false;
        // A screen smaller than the window's usual minimum lowers that minimum.
        const int chrome = qRound(window()->property("chrome").toReal());
        return resizeTo({desk.width(), desk.height() + chrome});
    }

    // Wheel turns over the main column until `target` shows whole in it.
    bool scrollTo(QQuickItem* target)
    {
        QQuickItem* column = item(QStringLiteral("mainColumn"));
        const QPointF inside = column->mapToScene({column->width() / 2, column->height() / 2});
        return QTest::qWaitFor(
            [&] {
                draw();
                if (inView(target))
                    return true;
                if (!flickable()->property("moving").toBool()) {
                    QWheelEvent wheel(inside, window()->mapToGlobal(inside), QPoint(),
                                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                      Qt::NoScrollPhase, false);
                    QGuiApplication::sendEvent(window(), &wheel);
                }
                return false;
            },
            30000);
    }

private slots:
    // Cards are never cut for room: at the first size, and in a Desk as small as a window gets
    // on a 1366 x 768 screen at 125 % (1093 x 614 points, less the desktop's bar, the title bar
    // and the menu bar), three cards of about 200 characters, or nearly 300, show whole. The
    // transcript line gives up its lines first, the column starts at the SAY card and scrolls
    // to the others; a replaced card flashes for a moment.
    void cardsShowWhole_data()
    {
        QTest::addColumn<QSize>("desk");
        QTest::addColumn<bool>("longer");
        QTest::newRow("first size, 200 characters") << QSize(398, 655) << false;
        QTest::newRow("first size, 300 characters") << QSize(398, 655) << true;
        QTest::newRow("1366x768 at 125 %, 200 characters") << QSize(398, 520) << false;
        QTest::newRow("1366x768 at 125 %, 300 characters") << QSize(398, 520) << true;
    }

    void cardsShowWhole()
    {
        QFETCH(QSize, desk);
        QFETCH(bool, longer);
        const Cards& cards = longer ? long_ : mid_;
        for (const QString* text : cards.each())
            QVERIFY(text->size() >= (longer ? 273 : 180) && text->size() <= (longer ? 295 : 210));
        QVERIFY(liveWith(cards, desk));
        // The guide's cards came first: the model's replaced them, and the cards flash.
        QVERIFY(card(0)->property("flashing").toBool());
        draw();

        QCOMPARE(flickable()->property("contentY").toReal(), 0.0);
        QVERIFY(inView(card(0)));
        QCOMPARE(item(QStringLiteral("transcriptLine"))->property("lineCount").toInt(), 1);
        for (int position = 0; position < 3; ++position) {
            QVERIFY2(!card(position)->property("cut").toBool(),
                     qPrintable(QString::number(position)));
            QVERIFY(!find(card(position), QStringLiteral("moreButton"))->isVisible());
            QQuickItem* body = find(card(position), QStringLiteral("cardText"));
            QVERIFY(card(position)->height() >= body->property("contentHeight").toReal());
        }
        QVERIFY(scrollTo(card(2)));
    }

    // Only a card taller than the whole visible column is cut: it shows what fits and the rest
    // on demand.
    void tooTallForTheColumn()
    {
        QVERIFY(liveWith(long_, QSize(398, 330)));
        draw();
        QQuickItem* cut = nullptr;
        for (int position = 0; position < 3; ++position) {
            QQuickItem* at = card(position);
            if (at->property("cut").toBool()) {
                cut = cut ? cut : at;
                // What it shows fits in the column.
                QVERIFY(at->height() <= item(QStringLiteral("mainColumn"))->height());
            }
        }
        QVERIFY(cut);
        QVERIFY(scrollTo(cut));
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
