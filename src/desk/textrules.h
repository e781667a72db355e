#pragma once

#include <QFont>
#include <QObject>
#include <QQmlEngine>
#include <QQuickTextDocument>

// Text rules the view needs that QML cannot express exactly: grapheme-cluster counts,
// locale-independent upper-casing, the blank test of typed questions and the cut transcript.
class TextRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The last n user-perceived characters.
    Q_INVOKABLE QString last(const QString& value, int n) const;
    Q_INVOKABLE QString upper(const QString& value) const;
    // True when nothing but Unicode space separators and tabs is left after trimming them.
    Q_INVOKABLE bool blank(const QString& value) const;
    // The longest tail of the text that, after a leading ellipsis, wraps onto at most `lines`
    // lines of `width`; the whole text when it fits.
    Q_INVOKABLE QString tail(const QString& value, const QFont& font, qreal width, int lines) const;
    // Lines the text takes when laid out the way a wrapping text control lays it out.
    static int lineCount(const QString& value, const QFont& font, qreal width);
    // Puts `extra` points between the lines of a text control's document.
    Q_INVOKABLE void space(QQuickTextDocument* document, qreal extra) const;
};
