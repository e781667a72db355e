#include "coaching/guide.h"
#include "deskfixture.h"

#include <QQuickItem>
#include <QTest>

namespace {

constexpr int limit = 5000;

// Code points of the heaviest character in the text.
qsizetype heaviest(const QString& value)
{
    qsizetype most = 0;
    qsizetype run = 0;
    for (const char32_t c : value.toUcs4()) {
        run = QChar::category(c) == QChar::Mark_NonSpacing ? run + 1 : 1;
        most = std::max(most, run);
    }
    return most;
}

} // namespace

// Questions and notes pasted into their fields, longer or heavier than the fields hold.
class TestLongQuestion : public DeskFixture {
    Q_OBJECT

    QString entry() const
    {
        return item(QStringLiteral("entryField"))->property("text").toString();
    }
    QString notes() const { return item(QStringLiteral("notesArea"))->property("text").toString(); }

private slots:
    // A pasted question far longer than any real one keeps its end, which the guide and the
    // model read, says so in the field, and the cards answer that end.
    void longPasteKeepsItsEnd_data()
    {
        QTest::addColumn<int>("repeats");
        // 40,000 characters: longer than a text field's default 32,767.
        QTest::newRow("40 thousand characters") << 4000;
        // About a megabyte.
        QTest::newRow("a megabyte") << 100000;
    }

    void longPasteKeepsItsEnd()
    {
        QFETCH(int, repeats);
        const QString start = QStringLiteral("Could you include our second location as well? ");
        const QString end = QStringLiteral("What happens if we need to cancel?");
        const QString pasted = start + QStringLiteral("and so on ").repeated(repeats) + end;
        QVERIFY(cues(end) != cues(start));

        QVERIFY(!shows(QStringLiteral("entryNotice")));
        QVERIFY(paste(QStringLiteral("entryField"), pasted));
        QTRY_COMPARE(entry().size(), qsizetype(limit));
        QVERIFY(entry().endsWith(end));
        QVERIFY(pasted.endsWith(entry()));
        QTRY_VERIFY(shows(QStringLiteral("entryNotice")));
        key(Qt::Key_Return);

        QCOMPARE(field("words").toString(), pasted.right(limit));
        QTRY_COMPARE(field("cards").value<Cards>(), cues(end));
        // Sent, the field is empty and the notice goes with what it spoke of.
        QTRY_VERIFY(!shows(QStringLiteral("entryNotice")));
    }

    // Notes keep their start, which the model reads, and say so too; Clear takes the notice.
    void longNotesKeepTheirStart()
    {
        const QString start = QStringLiteral("Florist, two shops, budget fixed. ");
        const QString pasted = start + QStringLiteral("more notes ").repeated(100000);
        QVERIFY(paste(QStringLiteral("notesArea"), pasted));
        QTRY_COMPARE(notes().size(), qsizetype(limit));
        QVERIFY(notes().startsWith(start));
        QVERIFY(pasted.startsWith(notes()));
        QTRY_COMPARE(field("brief").toString(), notes());
        QTRY_VERIFY(shows(QStringLiteral("notesNotice")));
    }

    // A letter carrying thousands of marks keeps 32 code points in the field, as in the
    // requests and the cards, so later keystrokes lay out a short text; nothing else is lost.
    void heavyLetterIsCapped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("question") << QStringLiteral("entryField");
        QTest::newRow("notes") << QStringLiteral("notesArea");
    }

    void heavyLetterIsCapped()
    {
        QFETCH(QString, name);
        const QString pasted = QStringLiteral("Can we ") + u'a' + QString(20000, QChar(0x0301)) +
                               QStringLiteral(" ok?");
        QVERIFY(paste(name, pasted));
        const auto held = [&] { return item(name)->property("text").toString(); };
        QTRY_VERIFY(heaviest(held()) <= 32);
        QCOMPARE(held(), QStringLiteral("Can we ") + u'a' + QString(31, QChar(0x0301)) +
                             QStringLiteral(" ok?"));
    }
};

QTEST_MAIN(TestLongQuestion)
#include "test_longquestion.moc"
