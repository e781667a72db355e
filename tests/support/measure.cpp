/*
 * Gathers what a benchmark needs around its own work: time and process figures, statistics over
 * the values it collected, long spoken input and a table to print. The functions share no state.
 * Missing figures travel as NaN from percentile() to fixed(), which shows them as a dash in a
 * table cell.
 */
#include "support/measure.h"

#include "support/simulated.h"
#include "support/voice.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sys/resource.h>

namespace measure {

qint64 now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    // The seconds are widened before the multiplication, so 2 s and 5 ns give 2000000005 without
    // overflow in a narrower type.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

Usage usage()
{
    Usage result;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    // Whole seconds and microseconds are summed apart, so no carry is needed: 600000 and 700000 µs
    // simply add 1.3 s.
    result.cpu = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                 double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    // When the file cannot be opened, rss and peak stay 0 and the processor time is still
    // returned.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Takes the number between the colon and the unit: "VmRSS:   5120 kB" is trimmed to
            // "5120 kB", whose first field gives 5120.
            const auto value = [&line] {
                return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble();
            };
            if (line.startsWith("VmRSS:"))
                result.rss = value();
            else if (line.startsWith("VmHWM:"))
                result.peak = value();
        }
    }
    return result;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    // With five values, p = 50 gives ceil(2.5) = 3, the third smallest. p = 0 gives rank 0, which
    // the clamp below lifts to 1 so that the index cannot wrap around.
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("-");
    return QString::number(value, 'f', decimals);
}

QStringList sentences()
{
    // Each sentence's guide group comes before the earlier ones' in the guide's order, so that
    // the cards can follow each sentence although the coached text still holds the ones before.
    return {QStringLiteral("Could you have everything ready by Friday?"),
            QStringLiteral("Can we keep the total under two thousand dollars?"),
            QStringLiteral("Could you include our second location as well?"),
            QStringLiteral("Can we pay in two instalments?"),
            QStringLiteral("What happens if we need to cancel?")};
}

QString continuousSpeech(const QString& path, double seconds)
{
    QList<QVector<qint16>> spoken;
    for (const QString& text : sentences()) {
        QString error;
        spoken.append(voice::speak(text, QStringLiteral("rms"), &error));
        // One sentence without samples ends the work before a file is written.
        if (spoken.last().isEmpty())
            return error;
    }
    QVector<qint16> all;
    // The length is checked between rounds, so the last round is complete and the file may run
    // well past `seconds`.
    while (all.size() < qsizetype(seconds * voice::rate)) {
        for (const QVector<qint16>& sentence : spoken) {
            all += sentence;
            all += voice::silence(0.8);
        }
    }
    if (!voice::writeWave(path, all))
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

Table::Table(QStringList headers)
{
    m_rows.append(std::move(headers));
}

void Table::row(QStringList cells)
{
    m_rows.append(std::move(cells));
}

void Table::print() const
{
    // Rows may differ in length: the widest row sets the number of columns, and row.value() below
    // fills absent cells with empty text.
    QList<qsizetype> widths;
    for (const QStringList& row : m_rows) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            if (widths.size() <= column)
                widths.append(0);
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    const auto line = [&](const QStringList& row) {
        QString text = QStringLiteral("|");
        for (qsizetype column = 0; column < widths.size(); ++column)
            text += u' ' + row.value(column).leftJustified(widths[column]) + QStringLiteral(" |");
        std::printf("%s\n", qPrintable(text));
    };
    // The constructor stores the headers as the first row, so first() has something to return even
    // for a table without data.
    line(m_rows.first());
    QString rule = QStringLiteral("|");
    for (qsizetype width : widths)
        rule += QString(width + 2, u'-') + u'|';
    // The two extra dashes stand under the spaces around a cell: width 4 gives six.
    std::printf("%s\n", qPrintable(rule));
    for (qsizetype index = 1; index < m_rows.size(); ++index)
        line(m_rows[index]);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace measure
