#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

// The practice questions as the Desk offers them: the guide's examples, the labels of the chips
// that coach the first of them, and the source a practice question is shown under.
class Practice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList examples READ examples CONSTANT)
    Q_PROPERTY(QStringList chips READ chips CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)

public:
    // What `source` reads after a practice question, in the Desk and in the smoke run alike.
    static constexpr const char* sourceLabel = "Practice";

    using QObject::QObject;

    static QStringList examples();
    // By position: chip i coaches example i. There are fewer chips than examples.
    static QStringList chips();
    static QString source();
};
