/*
 * Applies one test condition to 16-bit speech, in two stages. Each utterance first goes through
 * speech(), which filters and then scales it; the caller joins the results with silences from
 * pause(). The whole session then goes through addNoise() and transmit(), in that order, so the
 * noise also fills the silences and the codec has to encode it along with the speech. A field of
 * Condition left at zero or false switches its step off. Work in floating point returns to 16 bits
 * through one rounding and limiting helper.
 */
#include "conditions.h"

#include "support/voice.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace conditions {

namespace {

constexpr double fullScale = 32768.0;

// Rounds to the nearest integer and holds it within 16 bits: 40000.0 becomes 32767, where a plain
// cast could wrap to a negative sample and be heard as a click.
QVector<qint16> clipped(const QVector<double>& values)
{
    QVector<qint16> out(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        out[i] = qint16(std::clamp(std::lround(values[i]), -32768L, 32767L));
    return out;
}

// A windowed-sinc low-pass filter: 3.4 kHz at 16 kHz, 129 taps, Blackman window (about 70 dB
// down above 4 kHz, where an 8 kHz phone call carries nothing).
QVector<qint16> lowPass(const QVector<qint16>& samples)
{
    // An odd count puts the middle tap, i = 64, exactly on a sample, so the filter's delay is a
    // whole number of samples and can be taken out below.
    constexpr int taps = 129;
    constexpr double cutoff = 3400.0 / 16000.0;
    // Built on the first call and then shared. Sessions run on several threads, and C++ guarantees
    // that a local static is initialised only once.
    static const QVector<double> kernel = [] {
        QVector<double> k(taps);
        double sum = 0;
        for (int i = 0; i < taps; ++i) {
            const double x = i - (taps - 1) / 2.0;
            // At x = 0 the quotient would be 0 / 0; its limit there is 2 * cutoff = 0.425.
            const double sinc =
                x == 0 ? 2 * cutoff
                       : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
            const double window = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / (taps - 1)) +
                                  0.08 * std::cos(4 * std::numbers::pi * i / (taps - 1));
            k[i] = sinc * window;
            sum += k[i];
        }
        // With the taps summing to 1, a constant signal keeps its level, so the filter does not
        // make low frequencies louder or quieter.
        for (double& value : k)
            value /= sum;
        return k;
    }();
    QVector<double> out(samples.size());
    for (qsizetype n = 0; n < samples.size(); ++n) {
        double acc = 0;
        for (int i = 0; i < taps; ++i) {
            // Runs from n + 64 down to n - 64, which centres the filter on n: the output is as
            // long as the input and not delayed. Positions outside the utterance count as silence.
            const qsizetype at = n - i + (taps - 1) / 2;
            if (at >= 0 && at < samples.size())
                acc += kernel[i] * samples[at];
        }
        out[n] = acc;
    }
    return clipped(out);
}

} // namespace

const QVector<Condition>& all()
{
    // Values follow the field order of Condition: name, noiseLevel, pink, speechPeak, narrowband,
    // opus, conversation. Zeros only hold the places before the field that matters.
    static const QVector<Condition> list{
        {QStringLiteral("clean")},
        {QStringLiteral("white-80"), -80},
        {QStringLiteral("white-60"), -60},
        {QStringLiteral("white-50"), -50},
        {QStringLiteral("pink-80"), -80, true},
        {QStringLiteral("pink-60"), -60, true},
        {QStringLiteral("pink-50"), -50, true},
        {QStringLiteral("quiet"), 0, false, -30},
        {QStringLiteral("loud"), 0, false, -1},
        {QStringLiteral("narrowband"), 0, false, 0, true},
        {QStringLiteral("conversation"), 0, false, 0, false, 0, true},
        {QStringLiteral("opus-24"), 0, false, 0, false, 24},
        {QStringLiteral("opus-16"), 0, false, 0, false, 16},
    };
    return list;
}

QVector<qint16> speech(const Condition& condition, const QVector<qint16>& samples)
{
    // Filtering comes before the peak is measured, so the requested peak holds for the filtered
    // speech.
    QVector<qint16> out = condition.narrowband ? lowPass(samples) : samples;
    if (condition.speechPeak != 0) {
        // Starting at 1 keeps an empty or silent utterance from dividing by zero.
        int peak = 1;
        for (const qint16 sample : out)
            peak = std::max(peak, std::abs(int(sample)));
        // At -30 dBFS the target peak is 32768 * 10^-1.5, about 1036, so speech that peaks at 8000
        // gets a gain of about 0.13.
        const double gain = fullScale * std::pow(10.0, condition.speechPeak / 20) / peak;
        QVector<double> scaled(out.size());
        for (qsizetype i = 0; i < out.size(); ++i)
            scaled[i] = out[i] * gain;
        out = clipped(scaled);
    }
    return out;
}

void addNoise(const Condition& condition, QVector<qint16>& session, quint32 seed)
{
    if (condition.noiseLevel == 0)
        return;
    // The benchmark seeds this with the session's position in its set, so white-80 and white-50
    // lay the same noise under a session, at different levels.
    QRandomGenerator random(seed);
    QVector<double> noise(session.size());
    // Pink noise by Paul Kellet's economy filter of white noise.
    double b0 = 0, b1 = 0, b2 = 0;
    double power = 0;
    for (double& value : noise) {
        const double white = random.generateDouble() * 2 - 1;
        if (condition.pink) {
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            value = b0 + b1 + b2 + white * 0.1848;
        } else {
            value = white;
        }
        power += value * value;
    }
    // The gain comes from the RMS measured over the generated noise, so white and pink noise reach
    // the same level despite their different raw strengths. At -60 dBFS that is an RMS of about
    // 33.
    const double rms = std::sqrt(power / std::max<qsizetype>(1, noise.size()));
    const double gain = fullScale * std::pow(10.0, condition.noiseLevel / 20) / rms;
    QVector<double> mixed(session.size());
    for (qsizetype i = 0; i < session.size(); ++i)
        mixed[i] = session[i] + noise[i] * gain;
    session = clipped(mixed);
}

bool transmit(const Condition& condition, QVector<qint16>& session)
{
    if (condition.opus == 0)
        return true;
    // The session is replaced only once the codec has returned samples; on failure it keeps its
    // audio.
    QVector<qint16> coded = voice::opus(session, condition.opus);
    if (coded.isEmpty())
        return false;
    session = std::move(coded);
    return true;
}

// generateDouble() stays below 1, so a conversation's pause runs from 0.15 s to just under 0.8 s.
// Other conditions draw nothing from the generator.
double pause(const Condition& condition, QRandomGenerator& random, double usual)
{
    // Natural pauses between one sentence and the next.
    return condition.conversation ? 0.15 + 0.65 * random.generateDouble() : usual;
}

} // namespace conditions
