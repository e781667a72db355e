#pragma once

#include <QString>
#include <optional>

// The files of one installed PocketSphinx model.
struct SphinxModel {
    QString acoustic;   // folder holding mdef, means, variances, ...
    QString language;   // n-gram language model (.lm.bin, .lm or .lm.DMP)
    QString dictionary; // pronunciation dictionary (.dict or .dic)
    QString calls;      // client-call language model interpolated with `language`; empty: none

    friend bool operator==(const SphinxModel&, const SphinxModel&) = default;
};

namespace sphinx {

// The model in a folder laid out as Debian's en-us (acoustic model folder, language model,
// dictionary), or none when one of them is missing.
std::optional<SphinxModel> discover(const QString& path, const QString& locale);

// Whether every file starts as its format does. sphinxbase ends the whole process on some
// malformed files instead of failing, so they are checked before it sees them.
bool looksSound(const SphinxModel& model);

// Names what the model's files hold: the same for two records whose paths lead to the same files
// (through links too), different once a file is replaced or changed.
QString identity(const SphinxModel& model);

} // namespace sphinx
