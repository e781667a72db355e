#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Figures for the benchmarks: clocks, process usage, percentiles and a printed table.
namespace measure {

// Monotonic time in nanoseconds.
qint64 now();

struct Usage {
    double cpu = 0;  // user and system time of this process, seconds
    double rss = 0;  // resident memory now, KiB
    double peak = 0; // highest resident memory so far, KiB
};
Usage usage();

// The p-th percentile (0 to 100) by nearest rank; NaN for no values.
double percentile(std::vector<double> values, double p);
QString fixed(double value, int decimals);

// Client sentences, one utterance each, one per group of the practice guide.
QStringList sentences();
// Speaks the sentences with flite, again and again, with pauses, into one WAV file of at least
// `seconds`; returns an error text, empty on success.
QString continuousSpeech(const QString& path, double seconds);

// A plain text table on standard output.
class Table {
public:
    explicit Table(QStringList headers);
    void row(QStringList cells);
    void print() const;

private:
    QList<QStringList> m_rows;
};

} // namespace measure
