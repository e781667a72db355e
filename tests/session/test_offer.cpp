#include "session/discovery.h"

#include <QTest>

namespace {

constexpr qint64 own = 500;

} // namespace

// What the picker offers from a listing, without a Coach: which applications stay, their order
// and the one preselected.
class TestOffer : public QObject {
    Q_OBJECT
private slots:
    void offers_data();
    void offers();
};

void TestOffer::offers_data()
{
    QTest::addColumn<QList<App>>("listed");
    QTest::addColumn<QList<App>>("offered");
    QTest::addColumn<int>("selected");

    const App firefox{31, QStringLiteral("Firefox")};
    const App zoom{9, QStringLiteral("Zoom")};
    const App teams{12, QStringLiteral("teams (work)")};
    const App nameless{41, QString()};
    const App itself{qint32(own), QStringLiteral("Murmurline")};

    QTest::newRow("nothing") << QList<App>{} << QList<App>{} << 0;
    QTest::newRow("only this program and a nameless one")
        << QList<App>{itself, nameless} << QList<App>{} << 0;
    // Lower case sorts after upper case, so Zoom comes first although Teams was listed first.
    QTest::newRow("first meeting app in the offered order")
        << QList<App>{teams, zoom, firefox, itself} << QList<App>{firefox, zoom, teams} << zoom.pid;
    QTest::newRow("no meeting app: the first in order")
        << QList<App>{App{5, QStringLiteral("Rhythmbox")}, firefox}
        << QList<App>{firefox, App{5, QStringLiteral("Rhythmbox")}} << firefox.pid;
    // Names are shown on one line as stored: no control reorders them, no letter carries
    // thousands of marks, and one of nothing but controls and blanks names nothing. ("Z" and an
    // acute accent compose to "\u0179", which sorts after the lower-case letters.)
    const QString marks(20000, QChar(0x0301));
    QTest::newRow("names made plain")
        << QList<App>{App{7, QStringLiteral("\u202Eretsnom\u202C Music")},
                      App{8, u'Z' + marks + QStringLiteral("oom")},
                      App{9, QStringLiteral(" Teams\n Classic ")},
                      App{10, QStringLiteral("\u2067 \u2069")}}
        << QList<App>{App{9, QStringLiteral("Teams Classic")},
                      App{7, QStringLiteral("retsnom Music")},
                      App{8, u'Z' + marks.left(31) + QStringLiteral("oom")}}
        << 9;
    QTest::newRow("equal names keep their order")
        << QList<App>{App{3, QStringLiteral("Zoom")}, zoom}
        << QList<App>{App{3, QStringLiteral("Zoom")}, zoom} << 3;
}

void TestOffer::offers()
{
    QFETCH(QList<App>, listed);
    QFETCH(QList<App>, offered);
    QFETCH(int, selected);

    const Offer result = offer(listed, own);
    QCOMPARE(result.apps, offered);
    QCOMPARE(result.selected, selected);
}

QTEST_GUILESS_MAIN(TestOffer)
#include "test_offer.moc"
