#pragma once

#include <QString>

class SettingsFile;

namespace hub {

// The speech model used when nothing else is chosen: on 2 cores whisper-base brings the cards of
// the final text too late and costs more CPU and memory than a call leaves, tiny does not.
inline constexpr char16_t defaultSpeechModel[] = u"openai/whisper-tiny";

// Which speech model to use: a hub name or a folder, and who chose it.
struct SpeechModelChoice {
    enum class Origin { Default, Saved, Environment, CommandLine };

    QString value = QString::fromUtf16(defaultSpeechModel);
    Origin origin = Origin::Default;
};

// The given choice (from the command line or the environment), else the saved one, else the
// default.
SpeechModelChoice chosen(SpeechModelChoice given, const QString& saved);
// The choice saved under "speech/model" in the settings file, empty when there is none, and
// saving one there; an empty value removes the choice. False when the file could not be written;
// file.problem() says why.
QString loadSpeechModel(const SettingsFile& file);
bool storeSpeechModel(SettingsFile& file, const QString& value);

} // namespace hub
