#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// How a session's audio is changed before the recognizer hears it.
namespace conditions {

struct Condition {
    QString name;
    double noiseLevel = 0;  // dBFS (RMS) of the noise under the whole session; 0: none
    bool pink = false;      // pink instead of white noise
    double speechPeak = 0;  // dBFS the speech's peaks are scaled to; 0: as recorded
    bool narrowband = false; // low-passed at 3.4 kHz, as a phone participant reaches the call
};

// clean, white-80, white-60, white-50, pink-80, pink-60, pink-50, quiet, loud, narrowband.
const QVector<Condition>& all();

// One utterance as this condition speaks it.
QVector<qint16> speech(const Condition& condition, const QVector<qint16>& samples);
// The condition's noise added under a whole session, silence included; reproducible from `seed`.
void addNoise(const Condition& condition, QVector<qint16>& session, quint32 seed);

} // namespace conditions
