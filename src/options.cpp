/*
 * Turns the command line and the environment into one Options value, and builds the usage and
 * version texts. Parsing and usage both start from a fresh Parser, so an option added there is
 * known to both. Problems on the command line do not end the program here: they are gathered into
 * one warning line while the mode and the settings are still filled in. For the model's address
 * and name and for the speech model, an option wins over its environment variable, and the origin
 * is recorded beside the value.
 */
#include "options.h"

#include <QCommandLineParser>

namespace {

// Compared with whole arguments, so the dashes belong to them; the parser's own option names carry
// none.
const QString testSwitch = QStringLiteral("--test");
const QString smokeSwitch = QStringLiteral("--smoke");
const QString downloadSwitch = QStringLiteral("--download-speech-model");

// Every option of the program, declared once for parsing and for the usage.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Shows these options and exits.")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Shows the version and exits.")};
    QCommandLineOption test{
        QStringLiteral("test"),
        QStringLiteral("Checks the practice guide and the screening, asks the model server for "
                       "one set of cards, prints what it found and exits. Opens no window.")};
    QCommandLineOption smoke{QStringLiteral("smoke"),
                             QStringLiteral("Opens the window, coaches the first practice "
                                            "question, prints one line after 6 seconds and "
                                            "quits.")};
    // The defaults named in these descriptions are only text. The parser is given none, so a value
    // that is left out can still be told from one that was typed.
    QCommandLineOption modelUrl{
        QStringLiteral("model-url"),
        QStringLiteral("Base address of the model server's API, on this computer only "
                       "(default http://127.0.0.1:11434/v1)."),
        QStringLiteral("URL")};
    QCommandLineOption model{
        QStringLiteral("model"),
        QStringLiteral("The model to ask (default: the first one the server lists)."),
        QStringLiteral("NAME")};
    QCommandLineOption speechModel{
        QStringLiteral("speech-model"),
        QStringLiteral("The Whisper speech model: a name on the Hugging Face hub, looked up in its "
                       "cache, or a folder in the transformers layout, starting with /, ./ or ~/ "
                       "(default: the one saved in Model Settings, else %1).")
            .arg(QString::fromUtf16(hub::defaultSpeechModel)),
        QStringLiteral("NAME|FOLDER")};
    // Drops the two dashes, so the parser's name and the switch that options() looks for cannot
    // drift apart.
    QCommandLineOption downloadSpeechModel{
        downloadSwitch.mid(2),
        QStringLiteral("Downloads the speech model from the Hugging Face hub into its cache, "
                       "unless it is there already, and exits (default: the speech model "
                       "chosen). The only connection Murmurline makes off this computer."),
        QStringLiteral("NAME")};

    Parser()
    {
        parser.setApplicationDescription(
            QStringLiteral("Coaching cards for a call with a client, made on this computer from\n"
                           "the audio of one meeting application."));
        // Help and version are ordinary options here, so parsing them neither prints nor exits;
        // options() turns them into modes. The parser keeps copies, and the members serve later to
        // ask for each option.
        parser.addOptions(
            {help, version, test, smoke, modelUrl, model, speechModel, downloadSpeechModel});
    }
};

QString dashed(const QString& name)
{
    // The parser reads a single dash as a row of one-letter options, so "-xy" is reported as "-x,
    // -y", and "--colour" as itself.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// One line for everything the parser did not take, or empty.
QString complaint(const QCommandLineParser& parser, bool parsed)
{
    QStringList problems;
    // Unknown names come first because the parser's own error text would only repeat them; a
    // missing value on the same command line then goes unmentioned.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QStringList names;
        for (const QString& name : unknown)
            names << dashed(name);
        problems << (names.size() == 1 ? QStringLiteral("unknown option ")
                                       : QStringLiteral("unknown options ")) +
                        names.join(QStringLiteral(", "));
    } else if (!parsed) {
        // The parser's own sentence, about a missing or an unexpected value, as a clause.
        QString sentence = parser.errorText();
        // "Missing value after '--model'." becomes "missing value after '--model'", to fit after
        // the program's name.
        if (sentence.endsWith(u'.'))
            sentence.chop(1);
        if (!sentence.isEmpty())
            sentence[0] = sentence.at(0).toLower();
        problems << sentence;
    }
    QStringList extra;
    for (const QString& argument : parser.positionalArguments()) {
        // The exact switches count wherever they stand, also after "--".
        if (argument != testSwitch && argument != smokeSwitch)
            extra << u'\'' + argument + u'\'';
    }
    if (!extra.isEmpty())
        problems << (extra.size() == 1 ? QStringLiteral("unexpected argument ")
                                       : QStringLiteral("unexpected arguments ")) +
                        extra.join(QStringLiteral(", "));
    if (problems.isEmpty())
        return {};
    // For "--colour x" this gives "murmurline: unknown option --colour; unexpected argument 'x'
    // (murmurline --help lists the options)".
    return QStringLiteral("murmurline: ") + problems.join(QStringLiteral("; ")) +
           QStringLiteral(" (murmurline --help lists the options)");
}

} // namespace

Options options(const QStringList& arguments, const QProcessEnvironment& environment)
{
    Parser declared;
    QCommandLineParser& parser = declared.parser;
    // The download's value may be left out: then it takes the empty value, never the next
    // option as a model's name.
    QStringList given = arguments;
    // Starts after the program's name and stops at "--", behind which nothing is an option.
    // "--download-speech-model --smoke" becomes "--download-speech-model= --smoke", while a
    // following "openai/whisper-tiny" stays as the value. The size is tested first, so the last
    // argument has no neighbour read.
    for (qsizetype i = 1; i < given.size(); ++i) {
        if (given.at(i) == QStringLiteral("--"))
            break;
        if (given.at(i) == downloadSwitch &&
            (i + 1 == given.size() || given.at(i + 1).startsWith(u'-')))
            given[i] = downloadSwitch + u'=';
    }
    // parse() reports an error and returns, where process() would print it and exit; what was
    // understood can still be asked for below.
    const bool parsed = parser.parse(given);

    Options result;
    // The switches are matched as words, not parsed: "--test=1" is not the self-check, and
    // "--test" is one even where it would be the value of another option.
    const QStringList words = arguments.mid(1);
    // The order decides when several are given: "--test --help" shows the help, and a download
    // goes before the self-check.
    if (parser.isSet(declared.help))
        result.mode = Options::Mode::help;
    else if (parser.isSet(declared.version))
        result.mode = Options::Mode::version;
    else if (parser.isSet(declared.downloadSpeechModel))
        result.mode = Options::Mode::download;
    else if (words.contains(testSwitch))
        result.mode = Options::Mode::check;
    else if (words.contains(smokeSwitch))
        result.mode = Options::Mode::smoke;

    using Origin = LocalModel::Origin;
    struct Setting {
        const QCommandLineOption& option;
        QString* field;
        Origin* origin;
    };
    // Rows pair with `variables` by index, so a new setting needs its variable at the same
    // position.
    const Setting settings[] = {{declared.modelUrl, &result.model.url, &result.model.urlOrigin},
                                {declared.model, &result.model.name, &result.model.nameOrigin}};
    const QString variables[] = {QStringLiteral("MURMURLINE_MODEL_URL"),
                                 QStringLiteral("MURMURLINE_MODEL")};
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        // An empty variable counts as unset, but an empty option does not: "--model-url=" hides
        // MURMURLINE_MODEL_URL.
        const auto& [option, field, origin] = settings[i];
        // A value left out stays empty, so that the model reports the empty address instead
        // of quietly using another one.
        if (parser.isSet(option)) {
            *field = parser.value(option);
            *origin = Origin::CommandLine;
        } else if (const QString value = environment.value(variables[i]); !value.isEmpty()) {
            *field = value;
            *origin = Origin::Environment;
        }
    }
    // Has to follow the loop, which settles the origin. An address given either way, even an empty
    // option, turns the search off.
    result.model.search = result.model.urlOrigin == Origin::Default;

    using SpeechOrigin = hub::SpeechModelChoice::Origin;
    if (parser.isSet(declared.speechModel)) {
        // Trimmed before the test, so a variable of blanks counts as unset. With neither source,
        // `speech` keeps its initial value.
        result.speech = {parser.value(declared.speechModel).trimmed(), SpeechOrigin::CommandLine};
    } else if (const QString value =
                   environment.value(QStringLiteral("MURMURLINE_SPEECH_MODEL")).trimmed();
               !value.isEmpty()) {
        result.speech = {value, SpeechOrigin::Environment};
    }
    // Empty when no name was given; main then downloads the speech model chosen.
    if (parser.isSet(declared.downloadSpeechModel))
        result.download = parser.value(declared.downloadSpeechModel).trimmed();

    result.warning = complaint(parser, parsed);
    return result;
}

QString usage()
{
    Parser declared;
    // Needs no parsing first, since the help is built from the declarations alone.
    return declared.parser.helpText() +
           QStringLiteral(
               "\nEnvironment:\n"
               "  MURMURLINE_MODEL_URL      As --model-url; the option wins.\n"
               "  MURMURLINE_MODEL          As --model; the option wins.\n"
               "  MURMURLINE_SPEECH_MODEL   As --speech-model; the option wins.\n"
               "  HF_HUB_CACHE, HF_HOME     The Hugging Face cache where speech models are kept\n"
               "                            (default ~/.cache/huggingface/hub).\n"
               "  HF_ENDPOINT               The hub the speech models are downloaded from\n"
               "                            (default https://huggingface.co).\n"
               "  MURMURLINE_SPEECH_MODELS  Colon-separated folders with more PocketSphinx "
               "models,\n"
               "                            one folder per locale (en-AU, en-US, en-GB).\n"
               "  QT_QPA_PLATFORM           Qt's platform plugin. In a Wayland session\n"
               "                            Murmurline uses xcb (XWayland) unless this is set.\n");
}

QString version()
{
    // The macro must be a string literal, because it is joined to the name at compile time.
    return QStringLiteral("Murmurline " MURMURLINE_VERSION);
}
