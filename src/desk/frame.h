#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QSize>

// The Desk's size when the window first shows, and the smallest the user may make it; the
// window's menu bar adds its own height to both.
class Frame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int contentWidth READ contentWidth CONSTANT)
    Q_PROPERTY(int contentHeight READ contentHeight CONSTANT)
    Q_PROPERTY(int minimumWidth READ minimumWidth CONSTANT)
    Q_PROPERTY(int minimumHeight READ minimumHeight CONSTANT)

public:
    static constexpr QSize contentSize{398, 655};
    static constexpr QSize minimumContentSize{350, 490};

    using QObject::QObject;

    static int contentWidth() { return contentSize.width(); }
    static int contentHeight() { return contentSize.height(); }
    static int minimumWidth() { return minimumContentSize.width(); }
    static int minimumHeight() { return minimumContentSize.height(); }
};
