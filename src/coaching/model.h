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
    using QObject::QObject;

    // The latest known answer; never blocks and never touches the network.
    virtual bool available() const = 0;

    // One fresh, stateless request for a triple (reply, question, check) fitting what the
    // client said and the project notes. Resumes on the caller's thread; never blocks it.
    // Cancelling aborts the request; the result is then a failure the caller should ignore.
    virtual QCoro::Task<Outcome<Cards>> suggest(QString text, QString brief,
                                                std::shared_ptr<Cancellation> cancellation) = 0;

    // A sentence for whoever checks the set-up (the self-check prints it), such as a named model
    // that the server does not list; empty when there is nothing to say.
    virtual QCoro::Task<QString> advice() { co_return QString(); }

signals:
    // The answer of available() changed.
    void availableChanged();
};
