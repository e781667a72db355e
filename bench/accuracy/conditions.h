#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QVector>

// How a session's audio is changed before the recognizer hears it.
namespace conditions {

struct Condition {
    QString name;
    double noiseLevel = 0;     // dBFS (RMS) of the noise under the whole session; 0: none
    bool pink = false;         // pink instead of white noise
    double speechPeak = 0;     // dBFS the speech's peaks are scaled to; 0: as recorded
    bool narrowband = false;   // low-passed at 3.4 kHz, as a phone participant reaches the call
    int opus = 0;              // kbit/s of an Opus round trip of the whole session; 0: none
    bool conversation = false; // pauses of 0.15 to 0.8 s between utterances instead of 1.5 s
};

// clean, white-80, white-60, white-50, pink-80, pink-60, pink-50, quiet, loud, narrowband,
// conversation, opus-24, opus-16.
const QVector<Condition>& all();

// One utterance as this condition speaks it.
QVector<qint16> speech(const Condition& condition, const QVector<qint16>& samples);
// The condition's noise added under a whole session, silence included; reproducible from `seed`.
void addNoise(const Condition& condition, QVector<qint16>& session, quint32 seed);
// The session as the meeting application delivers it: through the condition's codec, if any.
// False when the codec (ffmpeg with libopus) failed.
bool transmit(const Condition& condition, QVector<qint16>& session);
// Seconds of quiet after an utterance: `usual`, or in a conversation one drawn from `random`.
double pause(const Condition& condition, QRandomGenerator& random, double usual);

} // namespace conditions
