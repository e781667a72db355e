#include "base/settingsfile.h"

#include "base/descriptor.h"
#include "base/outcome.h"
#include "base/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Each phrase completes a sentence that begins with the file's path, so it starts with a verb.
QString kind(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("is a symbolic link, which Murmurline does not follow");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a FIFO, not a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a regular file");
    return QStringLiteral("is not a regular file");
}

// write() may take fewer bytes than offered: if 200 of 300 go through, the next round offers the
// remaining 100 from offset 200. A call interrupted by a signal is repeated.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// QSettings knows the INI form but opens its file as it likes, following links and blocking on
// FIFOs; so it parses only the bytes read here, from a file in memory that no folder holds (a
// full or missing TMPDIR is no matter). QSettings keeps what it parsed by file name, size and
// time of change, and the name of a descriptor comes round again, so each copy gets a time of
// change of its own.
Outcome<QVariant> parsed(const QByteArray& bytes, const QString& key)
{
    const Descriptor memory(::memfd_create("Murmurline.conf", MFD_CLOEXEC));
    if (memory.get() < 0 || !writeAll(memory.get(), bytes))
        return Failure{reason(errno)};
    static std::atomic<qint64> copies{0};
    const timespec stamp{time_t(++copies), 0};
    const timespec times[2] = {stamp, stamp};
    if (::futimens(memory.get(), times) != 0)
        return Failure{reason(errno)};
    return QSettings(QStringLiteral("/proc/self/fd/%1").arg(memory.get()), QSettings::IniFormat)
        .value(key);
}

} // namespace

QString SettingsFile::standard()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Murmurline/Murmurline.conf");
}

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)) {}

void SettingsFile::fail(const QString& problem) const
{
    m_problem = problem;
    // Each problem once: the frame is saved at every move of the window.
    static QMutex lock;
    static QSet<QString> told;
    const QMutexLocker locked(&lock);
    if (told.contains(problem))
        return;
    told.insert(problem);
    std::fputs(text::terminal(QStringLiteral("Murmurline: ") + problem).constData(), stderr);
    std::fflush(stderr);
}

QByteArray SettingsFile::read() const
{
    // Cleared first because a missing file returns early without fail() and must not leave an
    // earlier problem standing.
    m_problem.clear();
    const QByteArray name = QFile::encodeName(m_path);
    const auto unusable = [this](const QString& why) {
        fail(QStringLiteral("The settings file %1 %2; the default settings are used.")
                 .arg(m_path, why));
        return QByteArray();
    };

    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        // No file yet is the first run.
        if (errno == ENOENT)
            return {};
        return unusable(QStringLiteral("cannot be looked at (%1)").arg(reason(errno)));
    }
    if (!S_ISREG(info.st_mode))
        return unusable(kind(info.st_mode));
    // O_NOFOLLOW refuses a link that took the file's place after lstat(), though only as the last
    // part of the path. O_NONBLOCK keeps a FIFO swapped in from blocking the open, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const Descriptor file(
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return unusable(QStringLiteral("cannot be read (%1)").arg(reason(errno)));
    // What was opened may have been put there after the look.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return unusable(kind(info.st_mode));
    if (info.st_size > sizeLimit)
        return unusable(QStringLiteral("is larger than %1 KB").arg(sizeLimit / 1024));

    // One byte more than the limit tells full from too large: 65536 bytes pass, while a file that
    // has grown further fills all 65537 and is refused. Memory stays bounded either way.
    QByteArray bytes(sizeLimit + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unusable(QStringLiteral("cannot be read (%1)").arg(reason(errno)));
        if (got == 0)
            break;
        done += got;
    }
    // It grew while it was read.
    if (done > sizeLimit)
        return unusable(QStringLiteral("is larger than %1 KB").arg(sizeLimit / 1024));
    bytes.truncate(done);
    return bytes;
}

QVariant SettingsFile::value(const QString& key) const
{
    const QByteArray bytes = read();
    if (bytes.isEmpty())
        return {};
    const Outcome<QVariant> found = parsed(bytes, key);
    if (!found) {
        fail(QStringLiteral("The settings file %1 could not be read (%2); the default settings "
                            "are used.")
                 .arg(m_path, found.failure().description));
        return {};
    }
    return found.value();
}

bool SettingsFile::setValue(const QString& key, const QVariant& value)
{
    const auto unsaved = [this](const QString& why) {
        fail(QStringLiteral("The settings could not be saved in %1 (%2).").arg(m_path, why));
        return false;
    };

    // Whatever could not be read is replaced; the rest is kept as the file has it.
    const QByteArray kept = read();
    const QString folder = QFileInfo(m_path).path();
    if (!QDir().mkpath(folder))
        return unsaved(QStringLiteral("its folder cannot be made"));
    // The new file is made beside the old one, which it replaces once it is complete.
    QByteArray fresh = QFile::encodeName(m_path + QStringLiteral(".XXXXXX"));
    {
        const Descriptor file(::mkostemp(fresh.data(), O_CLOEXEC));
        if (file.get() < 0)
            return unsaved(reason(errno));
        if (!writeAll(file.get(), kept)) {
            const int error = errno;
            ::unlink(fresh.constData());
            return unsaved(reason(error));
        }
    }
    const QString freshName = QFile::decodeName(fresh);
    {
        // Only this process knows the new file's name, so QSettings opens nothing else.
        QSettings rendered(freshName, QSettings::IniFormat);
        rendered.setValue(key, value);
        rendered.sync();
        if (rendered.status() != QSettings::NoError) {
            ::unlink(fresh.constData());
            return unsaved(QStringLiteral("the settings could not be written out"));
        }
    }
    // QSettings wrote a file of its own in the new file's place; it must be on the disk before
    // it takes the old one's.
    const Descriptor written(::open(fresh.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (written.get() < 0 || ::fdatasync(written.get()) != 0) {
        const int error = errno;
        ::unlink(fresh.constData());
        return unsaved(reason(error));
    }
    // rename() replaces the directory entry, a link there included, and never writes through it.
    if (::rename(fresh.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int error = errno;
        ::unlink(fresh.constData());
        return unsaved(reason(error));
    }
    m_problem.clear();
    return true;
}
