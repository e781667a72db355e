/*
 * Settles which speech model is used and keeps the user's choice under one settings key.
 */
#include "listening/hub/choice.h"

#include "base/settingsfile.h"

namespace hub {

namespace {
const QString key = QStringLiteral("speech/model");
} // namespace

SpeechModelChoice chosen(SpeechModelChoice given, const QString& saved)
{
    // Only an untouched default yields; a command-line or environment value outranks the saved
    // one.
    if (given.origin == SpeechModelChoice::Origin::Default && !saved.isEmpty())
        return {saved, SpeechModelChoice::Origin::Saved};
    return given;
}

QString loadSpeechModel(const SettingsFile& file)
{
    return file.value(key).toString().trimmed();
}

bool storeSpeechModel(SettingsFile& file, const QString& value)
{
    return file.setValue(key, value);
}

} // namespace hub
