#pragma once

#include <QString>
#include <QVector>

// The recordings the accuracy benchmark plays, with what is said in each.
namespace recordings {

struct Utterance {
    QString name;
    QString text;            // what is said, as written in its transcript
    QVector<qint16> samples; // 16 kHz mono
};

struct Set {
    QString name;
    QVector<Utterance> utterances;
};

// Asterisk's English prompts (one professional speaker, G.722 wideband), decoded with ffmpeg.
// The tuning prompts are those named vm-* and confbridge-*; every other prompt is held out.
// `stride` keeps every n-th held-out prompt. Decoded audio is kept in `cache`.
Set asterisk(bool tuning, int stride, const QString& cache);

// The LibriVox utterances of pocketsphinx-testdata.
Set librivox();

// Client-call sentences (bench/data/calls.txt) spoken by one voice: "flite" (flite's rms voice),
// "kal" or "slt" (festival's kal diphone and slt HTS voices). Speech is kept in `cache`.
Set calls(const QString& voiceName, const QString& sentences, const QString& cache);

} // namespace recordings
