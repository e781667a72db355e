#pragma once

#include "base/cancellation.h"
#include "coaching/guide.h"
#include "base/outcome.h"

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

signals:
    // The answer of available() changed.
    void availableChanged();
};
