#pragma once

#include <QGuiApplication>
#include <QObject>
#include <QQmlEngine>

// The desktop's font family, which the Desk draws every text in.
class Typeface : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    using QObject::QObject;

    static QString family() { return QGuiApplication::font().family(); }
};
