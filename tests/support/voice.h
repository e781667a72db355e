#pragma once

#include <QString>
#include <QVector>

// Test audio as 16 kHz mono 16-bit samples: speech made with flite or festival from text,
// silence, noise and tones, WAV files read and written, and two measures of a signal.
namespace voice {

constexpr int rate = 16000;

// Speaks `text` with a flite voice (rms speaks at 16 kHz, which PocketSphinx's model was
// trained for) and returns its samples, resampled to 16 kHz mono if the voice speaks at another
// rate. Empty when flite fails, with the reason in `error` when one is given.
QVector<qint16> speak(const QString& text, const QString& voiceName = QStringLiteral("rms"),
                      QString* error = nullptr);

// Speaks `text` with festival's text2wave in a voice given as a Scheme call, for example
// "(voice_kal_diphone)" or "(voice_cmu_us_slt_arctic_hts)", as 16 kHz mono. Empty when it fails.
QVector<qint16> festival(const QString& text, const QString& voiceCall);

// Reads a RIFF WAVE file of 16-bit PCM and converts it to 16 kHz mono. Empty when unreadable.
QVector<qint16> readWave(const QString& path);
// Writes 16-bit mono samples as a WAV file.
bool writeWave(const QString& path, const QVector<qint16>& samples, int sampleRate = rate);

// Linear resampling and channel mixing.
QVector<qint16> convert(const QVector<qint16>& interleaved, int channels, int sampleRate);

QVector<qint16> silence(double seconds, int sampleRate = rate);
// A sine tone.
QVector<qint16> tone(double frequency, double seconds, int sampleRate = rate,
                     double amplitude = 0.3);

// The samples encoded with Opus at `kilobits` per second (as a meeting application sends a voice)
// and decoded again, with ffmpeg's libopus; as long as the input. Empty when ffmpeg fails.
QVector<qint16> opus(const QVector<qint16>& samples, int kilobits);

// Low-level white noise with the given peak amplitude, reproducible from `seed`.
QVector<qint16> noise(double seconds, int amplitude, quint32 seed = 1);
// Pink noise (power falling 3 dB an octave) peaking near `amplitude`, reproducible from `seed`.
QVector<qint16> pink(double seconds, int amplitude, quint32 seed = 1);
// Mains hum: `frequency` and its odd harmonics, as a badly earthed line picks it up.
QVector<qint16> hum(double seconds, int amplitude, double frequency = 50);

// The share of the signal's energy at `frequency` (Goertzel on 0.1 s blocks), 0 to about 1.
double share(const QVector<qint16>& samples, double frequency, int sampleRate = rate);
// Root mean square of the samples, in 16-bit units.
double loudness(const QVector<qint16>& samples);

} // namespace voice
