#pragma once

#include <QString>
#include <QVector>

// Test audio: speech made with flite from text, and silence, as 16 kHz mono 16-bit samples.
namespace voice {

constexpr int rate = 16000;

// Speaks `text` with a flite voice into a temporary WAV file and returns its samples, resampled
// to 16 kHz mono if the voice speaks at another rate. Empty when flite fails.
QVector<qint16> speak(const QString& text, const QString& voiceName = QStringLiteral("rms"));

// Speaks `text` with festival's text2wave in a voice given as a Scheme call, for example
// "(voice_kal_diphone)" or "(voice_cmu_us_slt_arctic_hts)", as 16 kHz mono. Empty when it fails.
QVector<qint16> festival(const QString& text, const QString& voiceCall);

// Reads a RIFF WAVE file of 16-bit PCM and converts it to 16 kHz mono. Empty when unreadable.
QVector<qint16> readWave(const QString& path);

// Linear resampling and channel mixing.
QVector<qint16> convert(const QVector<qint16>& interleaved, int channels, int sampleRate);

QVector<qint16> silence(double seconds);

// Low-level white noise with the given peak amplitude, reproducible from `seed`.
QVector<qint16> noise(double seconds, int amplitude, quint32 seed = 1);

} // namespace voice
