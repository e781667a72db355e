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
    // The longest tail of the text of at most `characters` characters (all of them for 0) that,
    // after a leading ellipsis, wraps onto at most `lines` lines of `width`, starting at a word
    // where a word fits; the whole text when it fits.
    Q_INVOKABLE QString tail(const QString& value, const QFont& font, qreal width, int lines,
                             int characters = 0) const;
    // The text on one line no wider than `width`, cut at its end with an ellipsis when it is
    // wider; the whole text for a width of 0 or less.
    Q_INVOKABLE QString elided(const QString& value, const QFont& font, qreal width) const;
    // The text on at most `lines` lines of `width`, cut at its end with an ellipsis when it
    // needs more; the whole text for a width of 0 or less.
    Q_INVOKABLE QString clipped(const QString& value, const QFont& font, qreal width,
                                int lines) const;
    // What the question field may hold: the last questionLimit characters, each of at most
    // text::clusterLimit code points, since the guide and the model read a question's end.
    Q_INVOKABLE QString question(const QString& value) const;
    // What the notes field may hold: the first notesLimit characters, each of at most
    // text::clusterLimit code points, since the model reads the notes' start.
    Q_INVOKABLE QString notes(const QString& value) const;
    // Far above any real use (the model reads 1400 characters of a question and 600 of the
    // notes), and far below what a text control lays out without taking hundreds of MB.
    static constexpr int questionLimit = 5000;
    static constexpr int notesLimit = 5000;
    Q_PROPERTY(int questionLimit READ questionLength CONSTANT)
    Q_PROPERTY(int notesLimit READ notesLength CONSTANT)
    int questionLength() const { return questionLimit; }
    int notesLength() const { return notesLimit; }
    // Lines the text takes when laid out the way a wrapping text control lays it out.
    static int lineCount(const QString& value, const QFont& font, qreal width);
    // Puts `extra` points between the lines of a text control's document.
    Q_INVOKABLE void space(QQuickTextDocument* document, qreal extra) const;
};
