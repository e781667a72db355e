#pragma once

#include <QVector>
#include <QtGlobal>
#include <chrono>

// The audio format everything after capture works in: 16 kHz mono 16-bit samples.
namespace audio {

constexpr int sampleRate = 16000;

// The number of samples that a duration holds at that rate.
constexpr qsizetype samples(std::chrono::microseconds duration)
{
    return static_cast<qsizetype>(duration.count() * sampleRate / 1'000'000);
}

// How long a number of samples plays.
constexpr std::chrono::microseconds duration(qsizetype samples)
{
    return std::chrono::microseconds(samples * 1'000'000 / sampleRate);
}

} // namespace audio

// A piece of captured audio in that format.
struct Chunk {
    QVector<qint16> samples;
    // Samples the capture lost just before these, because they were not taken in time.
    qsizetype dropped = 0;
};
