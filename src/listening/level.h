#pragma once

#include <QVector>
#include <QtGlobal>
#include <optional>

// How loud the captured audio is, for the window's level meter: the mean power of each fifth
// of a second, on a scale of 0 (silence, or quieter than -60 dB of full scale) to 1 (full
// scale). A handful of values a second is all a meter needs, and each costs one pass over the
// samples that are copied anyway.
class Level {
public:
    // Samples per value: a fifth of a second.
    static const qsizetype window;
    // The quietest sound that shows, in dB of full scale.
    static constexpr double floor = -60.0;

    // Takes the next samples; a new value each time a window is complete.
    std::optional<double> add(const QVector<qint16>& samples);
    // Forgets a window begun, as when the audio stops.
    void clear();

    // The scale's value of a mean power, in squared sample units.
    static double scale(double power);

private:
    double m_energy = 0;
    qsizetype m_count = 0;
};
