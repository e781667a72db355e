#include "coaching/guide.h"
#include "deskfixture.h"

#include <QQuickItem>
#include <QTest>

// A question pasted into the entry row, longer than a text field holds by default.
class TestLongQuestion : public DeskFixture {
    Q_OBJECT

private slots:
    // A pasted question longer than a text field's default 32,767 characters is kept whole, so
    // the cards answer its end.
    void longPasteKeepsItsEnd()
    {
        const QString start = QStringLiteral("Could you include our second location as well? ");
        const QString end = QStringLiteral("What happens if we need to cancel?");
        const QString pasted = start + QStringLiteral("and so on ").repeated(4000) + end;
        QVERIFY(pasted.size() > 32767);
        QVERIFY(cues(end) != cues(pasted.left(32767)));

        QVERIFY(paste(QStringLiteral("entryField"), pasted));
        QTRY_COMPARE(item(QStringLiteral("entryField"))->property("length").toInt(),
                     int(pasted.size()));
        key(Qt::Key_Return);

        QCOMPARE(field("words").toString(), pasted);
        QTRY_COMPARE(field("cards").toStringList(), cues(end));
    }
};

QTEST_MAIN(TestLongQuestion)
#include "test_longquestion.moc"
