#pragma once

// Model folders, requests and reports for the tests of the PocketSphinx backend; each test class
// derives from SphinxFixture, which checks once that the model and flite are there.

#include "listening/listener.h"
#include "listening/sphinx/sphinx.h"

#include <QObject>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What a task reported, written by its worker thread and read by the test.
struct Reports {
    struct Entry {
        std::optional<Recognition> result;
        std::optional<SpeechFailure> error;
    };
    mutable std::mutex mutex;
    std::vector<Entry> entries;

    ResultHandler handler()
    {
        return [this](std::optional<Recognition> result, std::optional<SpeechFailure> error) {
            std::lock_guard lock(mutex);
            entries.push_back({std::move(result), std::move(error)});
        };
    }
    std::vector<Entry> all() const
    {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::size_t size() const
    {
        std::lock_guard lock(mutex);
        return entries.size();
    }
    // True once a final result or an error came.
    bool ended() const
    {
        std::lock_guard lock(mutex);
        for (const Entry& entry : entries) {
            if (entry.error || (entry.result && entry.result->isFinal))
                return true;
        }
        return false;
    }
};

std::shared_ptr<Request> requestWith(const QVector<qint16>& samples, bool partials = true);

inline const QString usModel = Sphinx::systemFolder() + QStringLiteral("/en-us");

// Makes `folder`/`name` a model folder laid out as Debian's, from links to the US model.
bool linkModel(const QString& folder, const QString& name, bool withDictionary = true);

// A model folder for `name` whose files are all there but whose acoustic model is empty.
bool makeBrokenModel(const QString& folder, const QString& name);

// Prepares the models; `prepared` turns true once that has ended.
QCoro::Task<> startPreparing(Sphinx& sphinx, std::shared_ptr<bool> prepared);

// Prepares the models as a listening session does and waits until that has ended.
bool prepare(Sphinx& sphinx);

// Capture that makes no stream: a Listener's start chooses its recognizer and then ends.
class NoCapture : public Capture {
public:
    QCoro::Task<Outcome<Snapshot>> snapshot() override { co_return Snapshot{}; }
    std::unique_ptr<CaptureStream> stream(const App&, const AudioServer&,
                                          std::function<void(Failure)>) override
    {
        return nullptr;
    }
};

// Starts a Listener on the service, as a listening session does, and returns the recognizer it
// chose.
std::shared_ptr<SphinxRecognizer> chosenBy(Sphinx& sphinx);

class SphinxFixture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
};
