#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// What the About box tells and where the Help entry finds the user guide.
class About : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString settings READ settings CONSTANT)
    Q_PROPERTY(QString speechModels READ speechModels CONSTANT)

public:
    using QObject::QObject;

    static QString version();
    // The one file Murmurline writes, where the window's frame is kept.
    static QString settings();
    // The Hugging Face cache where speech models are looked up and downloaded to.
    static QString speechModels();

    // The guide's first page: beside an installed program (share/murmurline/guide), where it
    // was installed to, or in the build tree; empty when none is there.
    static QString guide();
    // Opens the guide in the desktop's browser; empty when it opened, else why not, fit to show.
    Q_INVOKABLE static QString openGuide();
};
