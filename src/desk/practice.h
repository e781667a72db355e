#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

class Coach;

// The practice questions as the Desk offers them: the guide's examples, the labels of the chips
// that coach the first of them, the sources a practice or typed question is shown under, and
// how either is coached, for the Desk and the smoke run alike.
class Practice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList examples READ examples CONSTANT)
    Q_PROPERTY(QStringList chips READ chips CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)
    Q_PROPERTY(QString typedSource READ typedSource CONSTANT)

public:
    using QObject::QObject;

    static QStringList examples();
    // By position: chip i coaches example i. There are fewer chips than examples.
    static QStringList chips();
    // What `source` reads after a practice question, and after a typed one.
    static QString source();
    static QString typedSource();

    // Practice question `index` in a fresh session: reset, `sample`, `source`, then coached at
    // once. An index without an example does nothing.
    static void run(Coach& coach, qint64 index);
    // A typed question in a fresh session, coached as typed. Refusing a blank one is the
    // caller's: it stays in the field.
    static void ask(Coach& coach, const QString& question);
    // The practice question after `sample`, the first after the last.
    static void next(Coach& coach);

    Q_INVOKABLE void run(Coach* coach, qint64 index) const;
    Q_INVOKABLE void ask(Coach* coach, const QString& question) const;
    Q_INVOKABLE void next(Coach* coach) const;
};
