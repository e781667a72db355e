#pragma once

#include <QString>
#include <QVariant>

// The program's settings file, in the INI form QSettings writes, read and written so that
// whatever sits at its path cannot hang, flood or harm anything: only a regular file of modest
// size is read, never through a symbolic link (a FIFO would block the start, a device endless
// bytes), and every write is a new file renamed over the path itself, so that a link there is
// replaced and its target never written. Nothing goes through the temporary folder, so a full
// or missing TMPDIR changes nothing. A file that cannot be used is named in one line on
// standard error, once per process, and the defaults stand in for it.
//
//     SettingsFile settings;
//     const QVariant frame = settings.value(QStringLiteral("MurmurlineDesk"));
//     settings.setValue(QStringLiteral("MurmurlineDesk"), QRect(40, 30, 420, 540));
//
// Every call reads the file afresh, so several objects on one path keep each other's keys.
class SettingsFile {
public:
    // $XDG_CONFIG_HOME/Murmurline/Murmurline.conf, where QSettings puts the application's file.
    static QString standard();
    // The largest file that is read; settings of this program take a few hundred bytes.
    static constexpr qint64 sizeLimit = 64 * 1024;

    explicit SettingsFile(QString path = standard());

    const QString& path() const { return m_path; }

    // The value under the key (groups as "group/key"); invalid when the file has none or
    // cannot be used.
    QVariant value(const QString& key) const;
    // Stores the value and keeps the other settings the file holds; false when it could not
    // be written.
    bool setValue(const QString& key, const QVariant& value);

    // Why the file could not be read or written the last time, fit to show; empty when it could.
    const QString& problem() const { return m_problem; }

private:
    // The file's bytes; empty, with m_problem set, when it cannot be used.
    QByteArray read() const;
    void fail(const QString& problem) const;

    QString m_path;
    mutable QString m_problem;
};
