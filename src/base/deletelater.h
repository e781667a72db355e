#pragma once

#include <QObject>
#include <memory>

// Owns a QObject that may still be inside one of its own signals when its owner is done with
// it, so it goes once the event loop is back.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename T> using Later = std::unique_ptr<T, DeleteLater>;
