#pragma once

#include "base/cancellation.h"
#include "base/outcome.h"
#include "coaching/guide.h"

#include <QCoroTask>
#include <QObject>
#include <memory>

// The language model that writes card triples. The real one is a local model server; tests use
// scripted doubles of the same interface.
class Model : public QObject {
    Q_OBJECT
public:
    // Why the model can or cannot be used, as the latest probe found it.
    enum class Readiness {
        Ready,       // the server answers and lists the model
        Unavailable, // not usable, for no reason the model can tell
        Refused,     // the address is not on this computer, so it is never asked
        Unreachable, // no server answers at the address
        Late,        // a server took the connection but sent no listing in time
        Oversized,   // a server sent a listing too large to be one
        Missing,     // the server answers but does not list the named model
        Empty,       // the server answers but lists no model at all
        Several,     // no address was chosen and more than one local server answers
        Declining,   // the server lists the model but answers a chat request with an error
    };
    Q_ENUM(Readiness)

    using QObject::QObject;

    // The latest known answer; never blocks and never touches the network.
    virtual bool available() const = 0;
    // The reason behind available(); readinessChanged tells of every change.
    virtual Readiness readiness() const
    {
        return available() ? Readiness::Ready : Readiness::Unavailable;
    }
    // The model that suggestions are asked of, when known.
    virtual QString name() const { return QString(); }

    // One fresh, stateless request for a triple (reply, question, check) fitting what the
    // client said and the project notes. Resumes on the caller's thread; never blocks it.
    // Cancelling aborts the request; the result is then a failure the caller should ignore.
    virtual QCoro::Task<Outcome<Cards>> suggest(QString text, QString brief,
                                                std::shared_ptr<Cancellation> cancellation) = 0;

    // Readies the server for the first suggestion of a session: the same instructions and notes
    // with no client text and a one-token answer, so the server loads the model and caches that
    // prefix. Shows nothing and fails silently; cancelling aborts it.
    virtual QCoro::Task<> warm(QString brief, std::shared_ptr<Cancellation> cancellation)
    {
        Q_UNUSED(brief);
        Q_UNUSED(cancellation);
        co_return;
    }

    // A sentence for whoever checks the set-up (the self-check prints it), such as a named model
    // that the server does not list; empty when there is nothing to say.
    virtual QCoro::Task<QString> advice() { co_return QString(); }

signals:
    // The answer of available() changed.
    void availableChanged();
    // The answer of readiness() or name() changed.
    void readinessChanged();
};
