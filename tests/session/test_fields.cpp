#include "coachfixture.h"
#include "doubles/scriptedmodel.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The session's fields: their first values, notifications on every assignment, the plain fields
// that are no properties, and what stop() and reset() clear.
class TestFields : public CoachFixture {
    Q_OBJECT
private slots:
    void initial();
    void notifies_data();
    void notifies();
    void plainFieldsSilent();
    void stopAndReset();
    void clearAndUndo();
};

void TestFields::initial()
{
    QCOMPARE(m_coach->source(), QString());
    QCOMPARE(m_coach->brief(), QString());
    QCOMPARE(m_coach->words(), QString());
    QCOMPARE(m_coach->cards(), Cards());
    QCOMPARE(m_coach->cards().count(), 0);
    QCOMPARE(m_coach->engine(), engine::State::Idle);
    QCOMPARE(m_coach->error(), QString());
    QVERIFY(m_coach->appList()->apps().isEmpty());
    QCOMPARE(m_coach->appList()->rowCount(), 0);
    QCOMPARE(m_coach->selected(), 0);
    QVERIFY(!m_coach->choosing());
    QVERIFY(!m_coach->loading());
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->consent());
    QCOMPARE(m_coach->sample(), 0);
    QVERIFY(!m_coach->display());
    QVERIFY(!m_coach->listener());
    QCOMPARE(m_coach->history(), QString());
    QCOMPARE(m_coach->partial(), QString());
    QVERIFY(!m_coach->pending());
    QCOMPARE(m_coach->tasks(), 0);
    // Creation asks nothing of the model.
    QCOMPARE(m_model->reads(), 0);
    QVERIFY(m_model->calls().isEmpty());
}

// Every observable field notifies on every assignment, also of an equal value.
void TestFields::notifies_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("count");

    // Writable fields, written twice with the value they already hold.
    for (const char* name : {"source", "brief", "selected", "consent", "sample"})
        QTest::newRow(name) << QString::fromLatin1(name) << QStringLiteral("write") << 2;

    // stop() assigns live, consent and choosing once each; reset() adds the texts and cards.
    for (const char* name : {"live", "consent", "choosing"})
        QTest::newRow(QByteArray("stop ") + name) << QString::fromLatin1(name) << "stop" << 1;
    for (const char* name :
         {"cards", "words", "engine", "source", "error", "live", "consent", "choosing"})
        QTest::newRow(QByteArray("reset ") + name) << QString::fromLatin1(name) << "reset" << 1;
    for (const char* name : {"brief", "apps", "selected", "loading", "sample", "available"})
        QTest::newRow(QByteArray("reset keeps ") + name)
            << QString::fromLatin1(name) << "reset" << 0;
    QTest::newRow("stop leaves engine") << "engine"
                                        << "stop" << 0;
    for (const char* name : {"source", "brief", "words", "cards", "error", "apps", "selected",
                             "loading", "sample", "available"})
        QTest::newRow(QByteArray("stop keeps ") + name) << QString::fromLatin1(name) << "stop" << 0;

    // The same text coached twice assigns words twice.
    QTest::newRow("coach words") << "words"
                                 << "coach twice" << 2;
    QTest::newRow("coach cards") << "cards"
                                 << "coach twice" << 0;
    // Two coachings of the same question each assign the same guide cards and labels.
    QTest::newRow("guide cards") << "cards"
                                 << "guide twice" << 2;
    QTest::newRow("guide engine") << "engine"
                                  << "guide twice" << 2;
}

void TestFields::notifies()
{
    QFETCH(QString, property);
    QFETCH(QString, action);
    QFETCH(int, count);

    const QMetaObject* meta = m_coach->metaObject();
    const int index = meta->indexOfProperty(property.toLatin1().constData());
    QVERIFY(index >= 0);
    const QMetaProperty field = meta->property(index);
    QVERIFY(field.hasNotifySignal());
    QSignalSpy spy(m_coach.get(), field.notifySignal());
    QVERIFY(spy.isValid());

    if (action == u"write") {
        QVERIFY(field.isWritable());
        const QVariant value = field.read(m_coach.get());
        QVERIFY(field.write(m_coach.get(), value));
        QVERIFY(field.write(m_coach.get(), value));
        QCOMPARE(field.read(m_coach.get()), value);
    } else if (action == u"stop") {
        m_coach->stop();
    } else if (action == u"reset") {
        m_coach->reset();
    } else if (action == u"coach twice") {
        m_coach->coach(question, 850ms);
        m_coach->coach(question, 850ms);
        m_coach->stop();
        QVERIFY(waitForTasks());
    } else if (action == u"guide twice") {
        m_model->setAvailable(false);
        m_coach->coach(question);
        QVERIFY(waitForTasks());
        m_coach->coach(question);
        QVERIFY(waitForTasks());
    }
    QCOMPARE(spy.size(), count);
}

// The plain fields are no properties, and changing only them notifies nothing.
void TestFields::plainFieldsSilent()
{
    const QMetaObject* meta = m_coach->metaObject();
    for (const char* name : {"display", "listener", "history", "partial", "pending"})
        QCOMPARE(meta->indexOfProperty(name), -1);
    // The thirteen observable fields, `available`, `waiting`, `undoable`, `serverMissing`,
    // `level`, the whole `transcript`, the model's `readiness` and `modelName`, and
    // the speech side's `speechNotice` and `speechName`.
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 23);

    QList<std::shared_ptr<QSignalSpy>> spies;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        spies.append(std::make_shared<QSignalSpy>(m_coach.get(), meta->property(i).notifySignal()));

    // An empty final result with no partial changes only the history.
    m_coach->receive(QString(), true);
    m_coach->receive(QString(), false);
    QCOMPARE(m_coach->history(), QStringLiteral(" "));
    for (const auto& spy : spies)
        QCOMPARE(spy->size(), 0);
}

// stop() ends coaching and clears the session flags; reset() also clears the texts but keeps
// the notes, the picker's list and selection, the practice index and the loading flag.
void TestFields::stopAndReset()
{
    m_model->setAvailable(false);
    m_coach->setBrief(QStringLiteral("notes"));
    m_coach->setSample(3);
    m_coach->setSelected(42);
    m_coach->setSource(QStringLiteral("Practice"));
    m_coach->setConsent(true);
    m_coach->receive(QStringLiteral("could we cancel"), true);
    QVERIFY(waitForTasks());
    QCOMPARE(m_coach->cards(), cancelling);

    m_coach->setConsent(true);
    m_coach->stop();
    QVERIFY(!m_coach->consent());
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->choosing());
    QCOMPARE(m_coach->cards(), cancelling);
    QCOMPARE(m_coach->engine(), guide);
    QCOMPARE(m_coach->words(), QStringLiteral(" could we cancel"));
    QCOMPARE(m_coach->source(), QStringLiteral("Practice"));
    QCOMPARE(m_coach->history(), QStringLiteral(" could we cancel"));

    m_coach->receive(QStringLiteral("and then"), false);
    m_coach->reset();
    QVERIFY(m_coach->pending()->cancelled());
    QCOMPARE(m_coach->cards(), Cards());
    QCOMPARE(m_coach->words(), QString());
    QCOMPARE(m_coach->engine(), engine::State::Idle);
    QCOMPARE(m_coach->source(), QString());
    QCOMPARE(m_coach->error(), QString());
    QCOMPARE(m_coach->history(), QString());
    QCOMPARE(m_coach->partial(), QString());
    QCOMPARE(m_coach->brief(), QStringLiteral("notes"));
    QCOMPARE(m_coach->sample(), 3);
    QCOMPARE(m_coach->selected(), 42);
    QVERIFY(!m_coach->loading());
    QVERIFY(waitForTasks());
    QVERIFY(m_cards.size() == 2 && m_cards.last().empty());

    // After a reset the next partial starts a fresh transcript.
    m_coach->receive(QStringLiteral("hello"), false);
    QCOMPARE(m_coach->words(), QStringLiteral(" hello"));
}

// clear() empties the session and the notes and keeps what it took in memory; undoClear()
// brings all of it back, once; a reset lets it go.
void TestFields::clearAndUndo()
{
    m_model->setAvailable(false);
    m_coach->setBrief(QStringLiteral("notes"));
    m_coach->setSource(QStringLiteral("Practice"));
    m_coach->receive(QStringLiteral("could we cancel"), true);
    QVERIFY(waitForTasks());
    m_coach->receive(QStringLiteral("and then"), false);
    const QString words = m_coach->words();
    const QString history = m_coach->history();
    QCOMPARE(m_coach->partial(), QStringLiteral("and then"));
    QVERIFY(!m_coach->undoable());

    QSignalSpy undoable(m_coach.get(), &Coach::undoableChanged);
    m_coach->clear();
    QVERIFY(m_coach->undoable());
    QCOMPARE(undoable.size(), 1);
    QCOMPARE(m_coach->brief(), QString());
    QCOMPARE(m_coach->words(), QString());
    QCOMPARE(m_coach->cards(), Cards());
    QCOMPARE(m_coach->engine(), engine::State::Idle);
    QVERIFY(m_coach->pending()->cancelled());

    QVERIFY(m_coach->undoClear());
    QVERIFY(!m_coach->undoable());
    QCOMPARE(m_coach->brief(), QStringLiteral("notes"));
    QCOMPARE(m_coach->source(), QStringLiteral("Practice"));
    QCOMPARE(m_coach->words(), words);
    QCOMPARE(m_coach->cards(), cancelling);
    QCOMPARE(m_coach->engine(), guide);
    QCOMPARE(m_coach->history(), history);
    QCOMPARE(m_coach->partial(), QStringLiteral("and then"));
    QVERIFY(!m_coach->undoClear());

    m_coach->clear();
    m_coach->reset();
    QVERIFY(!m_coach->undoable());
    QVERIFY(!m_coach->undoClear());
    QCOMPARE(m_coach->brief(), QString());
    QVERIFY(waitForTasks());
}

QTEST_GUILESS_MAIN(TestFields)
#include "test_fields.moc"
