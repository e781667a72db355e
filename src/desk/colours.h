#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

// The program's two colours as QML reads them.
class Colours : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor lime READ lime CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)

public:
    using QObject::QObject;
    QColor lime() const;
    QColor ink() const;
};
