/*
 * Sums squared samples across calls until 3200 are in, then maps their mean power to the meter's
 * scale.
 */
#include "listening/level.h"

#include "listening/audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

const qsizetype Level::window = audio::samples(200ms);

std::optional<double> Level::add(const QVector<qint16>& samples)
{
    std::optional<double> value;
    for (const qint16 sample : samples) {
        m_energy += double(sample) * sample;
        if (++m_count == window) {
            value = scale(m_energy / double(m_count));
            clear();
        }
    }
    return value;
}

void Level::clear()
{
    m_energy = 0;
    m_count = 0;
}

double Level::scale(double power)
{
    constexpr double full = 32768.0 * 32768.0;
    if (power <= 0)
        return 0;
    const double decibels = 10.0 * std::log10(power / full);
    // Half way is -30 dB: (-30 + 60) / 60 = 0.5. Anything below the floor clamps to 0.
    return std::clamp((decibels - floor) / -floor, 0.0, 1.0);
}
