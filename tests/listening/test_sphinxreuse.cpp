#include "listening/sphinx/sphinx.h"
#include "sphinxfixture.h"
#include "support/listening/taskend.h"
#include "support/voice.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// What one utterance of speech is heard as, through a task of `recognizer`.
QString hear(Recognizer& recognizer, const QVector<qint16>& speech)
{
    auto request = std::make_shared<Request>();
    request->reportsHypotheses = true;
    request->append(Chunk{voice::silence(0.3) + speech + voice::silence(1.5)});
    TaskEnd outcome;
    const auto task = recognizer.recognize(request, outcome.handler());
    if (!QTest::qWaitFor([&] { return outcome.ended(); }, 60000))
        return QStringLiteral("(no end)");
    return outcome.error() ? QStringLiteral("(error %1)").arg(int(*outcome.error()))
                           : outcome.text().toLower();
}

// Starts the preparation with which a listening session begins; the flag is set when it ends.
std::shared_ptr<bool> beginSession(Sphinx& sphinx)
{
    auto prepared = std::make_shared<bool>(false);
    startPreparing(sphinx, prepared);
    return prepared;
}

std::shared_ptr<SphinxRecognizer> recognizer(Sphinx& sphinx, const QString& locale)
{
    return std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer(locale));
}

} // namespace

// The one decoder of a model: loaded once, reused by every utterance and session.
class TestSphinxReuse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void onceAcrossSessions();
    void changedModel_data();
    void changedModel();
    void sessionDuringLoad();

private:
    QVector<qint16> m_cancel;
    QVector<qint16> m_friday;
};

void TestSphinxReuse::initTestCase()
{
    if (!QFileInfo::exists(usModel + "/en-us/mdef"))
        QFAIL("Debian's US English model (pocketsphinx-en-us) is not installed.");
    m_cancel = voice::speak(QStringLiteral("What happens if we need to cancel?"));
    m_friday = voice::speak(QStringLiteral("Could you have everything ready by Friday?"));
    QVERIFY(!m_cancel.isEmpty() && !m_friday.isEmpty());
}

void TestSphinxReuse::onceAcrossSessions()
{
    // Two sessions, each with its own recognizer, hearing two utterances and one: one load.
    Sphinx sphinx;
    const auto first = beginSession(sphinx);
    QTRY_VERIFY_WITH_TIMEOUT(*first, 60000);
    const auto one = recognizer(sphinx, "en-US");
    QVERIFY(one && one->isAvailable());
    QVERIFY2(hear(*one, m_cancel).contains("cancel"), "first utterance");
    QVERIFY2(hear(*one, m_friday).contains("friday"), "second utterance");

    const auto second = beginSession(sphinx);
    QTRY_VERIFY_WITH_TIMEOUT(*second, 60000);
    const auto two = recognizer(sphinx, "en-US");
    QVERIFY(two && two->isAvailable());
    QVERIFY2(hear(*two, m_cancel).contains("cancel"), "second session");

    QCOMPARE(sphinx.loads().total(), 1);
    QCOMPARE(two->decoderId(), one->decoderId());
}

void TestSphinxReuse::changedModel_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("loads");
    QTest::newRow("same files: the loaded decoder") << false << 1;
    QTest::newRow("a file replaced: loaded afresh") << true << 2;
}

void TestSphinxReuse::changedModel()
{
    QFETCH(bool, change);
    QFETCH(int, loads);

    // An en-GB model made of the US model's files, with a dictionary file of its own.
    QTemporaryDir folder;
    const QDir model(folder.filePath("en-GB"));
    QVERIFY(model.mkpath("."));
    QVERIFY(QFile::link(usModel + "/en-us", model.filePath("en-gb")));
    QVERIFY(QFile::link(usModel + "/en-us.lm.bin", model.filePath("en-gb.lm.bin")));
    const QString dictionary = model.filePath("cmudict-en-gb.dict");
    QVERIFY(QFile::copy(usModel + "/cmudict-en-us.dict", dictionary));

    Sphinx sphinx({folder.path()});
    const auto session = beginSession(sphinx);
    QTRY_VERIFY_WITH_TIMEOUT(*session, 60000);
    const auto before = recognizer(sphinx, "en-GB");
    QVERIFY(before && before->isAvailable());
    QCOMPARE(sphinx.loads().total(), 2); // en-GB and Debian's en-US

    if (change) {
        // Another dictionary in its place: a new file, though under the same name.
        QVERIFY(QFile::remove(dictionary));
        QVERIFY(QFile::copy(usModel + "/cmudict-en-us.dict", dictionary));
        QFile file(dictionary);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("murmurline M ER M ER L AY N\n") > 0);
    }
    const auto prepared = beginSession(sphinx);
    QTRY_VERIFY_WITH_TIMEOUT(*prepared, 60000);
    const auto after = recognizer(sphinx, "en-GB");
    QVERIFY(after && after->isAvailable());
    QCOMPARE(sphinx.loads().total(), 1 + loads);
    QCOMPARE(after->decoderId() == before->decoderId(), !change);
    QCOMPARE(after->pronunciation("murmurline").isEmpty(), !change);
    QVERIFY(hear(*after, m_cancel).contains("cancel"));
}

void TestSphinxReuse::sessionDuringLoad()
{
    // The first session's load is under way when a second session starts and a task begins: both
    // wait for that load instead of loading their own, and the task hears the speech.
    Sphinx sphinx;
    const auto first = beginSession(sphinx);
    QVERIFY(!sphinx.preloaded("en-US"));
    const auto second = beginSession(sphinx);
    const auto chosen = recognizer(sphinx, "en-US");
    QVERIFY(chosen);
    QVERIFY(hear(*chosen, m_cancel).contains("cancel"));
    QTRY_VERIFY_WITH_TIMEOUT(*first && *second, 60000);
    QCOMPARE(sphinx.loads().total(), 1);
}

QTEST_GUILESS_MAIN(TestSphinxReuse)
#include "test_sphinxreuse.moc"
