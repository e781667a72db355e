#include "base/text.h"
#include "coachfixture.h"
#include "doubles/scriptedmodel.h"

#include <QTest>

namespace {

const Cards fallback{
    QStringLiteral("Let me check what we agreed and get back to you with the options."),
    QStringLiteral("What matters most to you here?"),
    QStringLiteral("Confirm who needs to approve the next step.")};
// Decomposed "é": two code points, one user-perceived character.
const QString accent = QStringLiteral("e\u0301");
} // namespace

// The recognizer's results in the session: the words coached, the transcript, and the character
// windows of both.
class TestRecognition : public CoachFixture {
    Q_OBJECT
private slots:
    void receive_data();
    void receive();
    void windows();
    void history();
};

// Each row is a sequence of results "text|final" (final marked by a trailing "!"); the columns
// give every text handed to coaching, and the transcript state afterwards.
void TestRecognition::receive_data()
{
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("coached");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("partial");

    QTest::newRow("first partial has a leading space")
        << QStringList{"could we"} << QStringList{" could we"} << QString() << "could we";
    QTest::newRow("growing partials")
        << QStringList{"could", "could we", "could we cancel"}
        << QStringList{" could", " could we", " could we cancel"} << QString() << "could we cancel";
    QTest::newRow("same partial does nothing")
        << QStringList{"could we", "could we"} << QStringList{" could we"} << QString()
        << "could we";
    QTest::newRow("final equal to the partial commits only")
        << QStringList{"could we", "could we!"} << QStringList{" could we"} << " could we"
        << QString();
    QTest::newRow("differing final is coached then committed")
        << QStringList{"could we", "could we cancel!"}
        << QStringList{" could we", " could we cancel"} << " could we cancel" << QString();
    QTest::newRow("final without a partial")
        << QStringList{"cancel please!"} << QStringList{" cancel please"} << " cancel please"
        << QString();
    QTest::newRow("empty final commits the partial")
        << QStringList{"could we", "!"} << QStringList{" could we"} << " could we" << QString();
    QTest::newRow("empty final without a partial adds a space")
        << QStringList{"!"} << QStringList{} << " " << QString();
    QTest::newRow("two empty finals")
        << QStringList{"!", "!"} << QStringList{} << "  " << QString();
    QTest::newRow("empty partial is no change")
        << QStringList{"could we", ""} << QStringList{" could we"} << QString() << "could we";
    QTest::newRow("second utterance joins the history")
        << QStringList{"hello", "hello!", "could we", "could we cancel!"}
        << QStringList{" hello", " hello could we", " hello could we cancel"}
        << " hello could we cancel" << QString();
    QTest::newRow("same text again after a commit is coached")
        << QStringList{"yes!", "yes"} << QStringList{" yes", " yes yes"} << " yes"
        << "yes";
}

void TestRecognition::receive()
{
    QFETCH(QStringList, results);
    QFETCH(QStringList, coached);
    QFETCH(QString, history);
    QFETCH(QString, partial);

    m_model->setAvailable(true);
    QStringList seen;
    connect(m_coach.get(), &Coach::wordsChanged, this, [&] { seen.append(m_coach->words()); });
    for (const QString& result : results) {
        const bool isFinal = result.endsWith(u'!');
        m_coach->receive(isFinal ? result.chopped(1) : result, isFinal);
    }
    QCOMPARE(seen, coached);
    QCOMPARE(m_coach->history(), history);
    QCOMPARE(m_coach->partial(), partial);
    if (!coached.isEmpty())
        QCOMPARE(m_coach->words(), coached.last());

    // All results came within one debounce, so only the last coached text reaches the model.
    QVERIFY(waitForTasks());
    if (coached.isEmpty()) {
        QVERIFY(m_model->calls().isEmpty());
        QVERIFY(m_cards.isEmpty());
    } else {
        QCOMPARE(m_model->calls().size(), 1);
        QCOMPARE(m_model->calls().first().text, coached.last());
        QCOMPARE(m_cards.size(), 2);
    }
}

// Windows count user-perceived characters: 1600 for the coached text, 280 for the guide.
void TestRecognition::windows()
{
    m_model->setAvailable(true);
    // "cancel" stands 201 characters from the end but 401 code units from it: the guide sees it
    // only when it counts characters.
    const QString tail = QStringLiteral("cancel") + accent.repeated(200) + QStringLiteral("!");
    const QString partial = (QStringLiteral("ab") + accent).repeated(700) + tail;
    m_coach->receive(partial, false);

    const QString words = m_coach->words();
    QCOMPARE(text::count(words), 1600);
    QVERIFY(partial.endsWith(words));
    QCOMPARE(words, text::last(QStringLiteral(" ") + partial, 1600));
    QVERIFY(words.startsWith(accent) || words.startsWith(u'a') || words.startsWith(u'b'));

    QVERIFY(waitForTasks());
    QCOMPARE(m_model->calls().size(), 1);
    QCOMPARE(m_model->calls().first().text, words);
    QCOMPARE(m_cards.first(), cancelling);

    // 300 characters after the keyword: the guide no longer sees it.
    m_coach->receive(QStringLiteral("cancel") + accent.repeated(300), false);
    QVERIFY(waitForTasks());
    QCOMPARE(m_cards.at(2), fallback);
}

// The committed transcript keeps its last 950 characters.
void TestRecognition::history()
{
    m_model->setAvailable(false);
    const QString utterance = accent.repeated(600);
    m_coach->receive(utterance, true);
    QCOMPARE(m_coach->history(), QStringLiteral(" ") + utterance);
    m_coach->receive(QStringLiteral("next") + utterance, true);
    QCOMPARE(text::count(m_coach->history()), 950);
    QCOMPARE(
        m_coach->history(),
        text::last(QStringLiteral(" ") + utterance + QStringLiteral(" next") + utterance, 950));
    QVERIFY(m_coach->history().endsWith(QStringLiteral(" next") + utterance));
    QCOMPARE(m_coach->partial(), QString());

    // The coached window joins history and partial, and is cut to 1600.
    const QString partial = QStringLiteral("x").repeated(1000);
    m_coach->receive(partial, false);
    QCOMPARE(m_coach->words(), text::last(m_coach->history() + u' ' + partial, 1600));
    QCOMPARE(text::count(m_coach->words()), 1600);
    QVERIFY(waitForTasks());
}

QTEST_GUILESS_MAIN(TestRecognition)
#include "test_recognition.moc"
