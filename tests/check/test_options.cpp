/*
 * Feeds hand-built argument lists and environments to options() and compares the mode, model
 * settings, speech model choice and warning text that come back. Each check is a table: a _data
 * slot fills the rows and its partner runs once for each of them. savedChoice() goes one step
 * further and passes the parsed settings through LocalModel::chosen() together with a saved
 * address and name, so it covers the whole order of precedence.
 */
#include "options.h"

#include <QTest>

// Lets the mode be a table column, since addColumn and QFETCH rely on Qt's meta-type system. The
// Origin values further down are cast to int instead.
Q_DECLARE_METATYPE(Options::Mode)

namespace {
// Fills the place of argv[0]. Most tests prepend it to the row's words, while the savedChoice rows
// already contain it; without it a row's first word would sit where the program name belongs.
const QString program = QStringLiteral("murmurline");
} // namespace

// The command line and the environment: the modes, the model settings and what is reported.
class TestOptions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: it calls modes_data() to fill the table, then modes() once
    // per row. Rename both halves of a pair together.
    void modes_data();
    void modes();
    void model_data();
    void model();
    void savedChoice_data();
    void savedChoice();
    void warning_data();
    void warning();
    void speech_data();
    void speech();
};

// Together the rows fix one ranking: help beats version, version beats download, download beats
// test, and test beats smoke. In the rows where two switches compete the loser comes first, so
// taking the first switch seen would fail.
void TestOptions::modes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Options::Mode>("mode");

    using Mode = Options::Mode;
    QTest::newRow("nothing") << QStringList{} << Mode::desktop;
    QTest::newRow("test") << QStringList{QStringLiteral("--test")} << Mode::check;
    QTest::newRow("smoke") << QStringList{QStringLiteral("--smoke")} << Mode::smoke;
    QTest::newRow("test wins over smoke")
        << QStringList{QStringLiteral("--smoke"), QStringLiteral("--test")} << Mode::check;
    // The switch counts even behind a stray word and another option.
    QTest::newRow("any position") << QStringList{QStringLiteral("extra"),
                                                 QStringLiteral("--model=x"),
                                                 QStringLiteral("--test")}
                                  << Mode::check;
    // A bare -- does not stop the word from choosing a mode. The download option behaves
    // differently there: the last row of speech_data() expects it to be reported as an argument.
    QTest::newRow("after the end of options")
        << QStringList{QStringLiteral("--"), QStringLiteral("--smoke")} << Mode::smoke;
    // As a word, even where the parser takes it for the model's name.
    QTest::newRow("as a value") << QStringList{QStringLiteral("--model"), QStringLiteral("--test")}
                                << Mode::check;
    QTest::newRow("other case") << QStringList{QStringLiteral("--Test")} << Mode::desktop;
    // Both words would pick a mode if one hyphen were enough, so desktop shows that neither
    // matched.
    QTest::newRow("one hyphen") << QStringList{QStringLiteral("-test"), QStringLiteral("-smoke")}
                                << Mode::desktop;
    // Only the exact word selects the mode. warning_data() covers what is reported for a switch
    // with a value attached.
    QTest::newRow("with a value") << QStringList{QStringLiteral("--test=1")} << Mode::desktop;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << Mode::help;
    QTest::newRow("short help") << QStringList{QStringLiteral("-h")} << Mode::help;
    QTest::newRow("help wins over test")
        << QStringList{QStringLiteral("--test"), QStringLiteral("--help")} << Mode::help;
    QTest::newRow("version") << QStringList{QStringLiteral("--smoke"), QStringLiteral("--version")}
                             << Mode::version;
    QTest::newRow("help wins over version")
        << QStringList{QStringLiteral("--version"), QStringLiteral("-h")} << Mode::help;
    QTest::newRow("download") << QStringList{QStringLiteral("--download-speech-model"),
                                             QStringLiteral("a/b")}
                              << Mode::download;
    // The option stands last and so has no value, yet it still selects the download mode.
    QTest::newRow("download wins over test")
        << QStringList{QStringLiteral("--test"), QStringLiteral("--download-speech-model")}
        << Mode::download;
    QTest::newRow("version wins over download")
        << QStringList{QStringLiteral("--download-speech-model=a/b"), QStringLiteral("--version")}
        << Mode::version;
}

// The environment is empty, so the words in the row are all that is handed over to decide the
// mode.
void TestOptions::modes()
{
    QFETCH(QStringList, arguments);
    QFETCH(Options::Mode, mode);
    arguments.prepend(program);
    QCOMPARE(options(arguments, QProcessEnvironment()).mode, mode);
}

// Address and name are settled separately, each from the command line first, then the environment,
// then the default. The name's default is empty.
void TestOptions::model_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("urlVariable");
    QTest::addColumn<QString>("nameVariable");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    const QString fallback = QStringLiteral("http://127.0.0.1:11434/v1");
    QTest::newRow("defaults") << QStringList{} << QString() << QString() << fallback << QString();
    QTest::newRow("environment") << QStringList{} << QStringLiteral("http://localhost:8080/v1")
                                 << QStringLiteral("qwen2.5:0.5b")
                                 << QStringLiteral("http://localhost:8080/v1")
                                 << QStringLiteral("qwen2.5:0.5b");
    // model() inserts both variables for every row, so a blank cell arrives as a variable that is
    // set to empty text. That must count as unset and give the default address.
    QTest::newRow("empty variables are unset")
        << QStringList{} << QString() << QString() << fallback << QString();
    QTest::newRow("separate values")
        << QStringList{QStringLiteral("--model-url"), QStringLiteral("http://[::1]:1/v1"),
                       QStringLiteral("--model"), QStringLiteral("phi3")}
        << QString() << QString() << QStringLiteral("http://[::1]:1/v1") << QStringLiteral("phi3");
    QTest::newRow("joined values")
        << QStringList{QStringLiteral("--test"), QStringLiteral("--model=phi3"),
                       QStringLiteral("--model-url=http://127.0.0.2:5/v1")}
        << QString() << QString() << QStringLiteral("http://127.0.0.2:5/v1")
        << QStringLiteral("phi3");
    // Both sources give both values and all of them differ (port 1 and b against port 2 and a), so
    // a value taken from the wrong source shows up.
    QTest::newRow("command line wins")
        << QStringList{QStringLiteral("--model-url"), QStringLiteral("http://localhost:1/v1"),
                       QStringLiteral("--model=b")}
        << QStringLiteral("http://localhost:2/v1") << QStringLiteral("a")
        << QStringLiteral("http://localhost:1/v1") << QStringLiteral("b");
    // Giving only the name on the command line must not discard the address from the environment.
    QTest::newRow("environment fills what the command line leaves")
        << QStringList{QStringLiteral("--model"), QStringLiteral("b")}
        << QStringLiteral("http://localhost:2/v1") << QString()
        << QStringLiteral("http://localhost:2/v1") << QStringLiteral("b");
    // The two spellings, joined with = and separate, count as the same option: --model=a followed
    // by --model b gives b.
    QTest::newRow("the last one given wins")
        << QStringList{QStringLiteral("--model=a"), QStringLiteral("--model"), QStringLiteral("b")}
        << QString() << QString() << fallback << QStringLiteral("b");
    // An option that was given without its value still overrides the environment: the address
    // becomes empty and port 2 is not used. This differs from an empty variable, which is ignored.
    QTest::newRow("missing value leaves it empty")
        << QStringList{QStringLiteral("--model-url")} << QStringLiteral("http://localhost:2/v1")
        << QString() << QString() << QString();
    // Neither a longer word nor a single hyphen may match, otherwise x or y would turn up as the
    // name.
    QTest::newRow("similar words are not the options")
        << QStringList{QStringLiteral("--models"), QStringLiteral("x"), QStringLiteral("-model"),
                       QStringLiteral("y")}
        << QString() << QString() << fallback << QString();
}

void TestOptions::model()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, urlVariable);
    QFETCH(QString, nameVariable);
    QFETCH(QString, url);
    QFETCH(QString, name);

    // Starts empty rather than from the system environment, so variables set in the shell that
    // runs the tests are not passed in.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("MURMURLINE_MODEL_URL"), urlVariable);
    environment.insert(QStringLiteral("MURMURLINE_MODEL"), nameVariable);
    arguments.prepend(program);
    const Options result = options(arguments, environment);
    QCOMPARE(result.model.url, url);
    QCOMPARE(result.model.name, name);
}

// Adds the saved choice below the environment and above the default, and records where each value
// came from. In these rows search is true exactly when the address has the Default origin; where
// the name came from makes no difference.
void TestOptions::savedChoice_data()
{
    using Origin = LocalModel::Origin;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("urlVariable");
    QTest::addColumn<QString>("savedUrl");
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("urlOrigin");
    QTest::addColumn<int>("nameOrigin");
    QTest::addColumn<bool>("search");

    // Differs from the default address in its port, 8080 against 11434, so the two cannot be
    // mistaken for each other in a result.
    const QString saved = QStringLiteral("http://127.0.0.1:8080/v1");
    QTest::newRow("nothing chosen: search")
        << QStringList{program} << QString() << QString() << QString()
        << QStringLiteral("http://127.0.0.1:11434/v1") << QString() << int(Origin::Default)
        << int(Origin::Default) << true;
    QTest::newRow("saved") << QStringList{program} << QString() << saved << QStringLiteral("m")
                           << saved << QStringLiteral("m") << int(Origin::Saved)
                           << int(Origin::Saved) << false;
    QTest::newRow("command line wins over saved")
        << QStringList{program, QStringLiteral("--model-url=http://localhost:1/v1"),
                       QStringLiteral("--model"), QStringLiteral("b")}
        << QString() << saved << QStringLiteral("m") << QStringLiteral("http://localhost:1/v1")
        << QStringLiteral("b") << int(Origin::CommandLine) << int(Origin::CommandLine) << false;
    // The sources mix: the address comes from the environment and the name from the saved pair,
    // although that name was saved with another address.
    QTest::newRow("environment wins over saved, saved name kept")
        << QStringList{program} << QStringLiteral("http://localhost:2/v1") << saved
        << QStringLiteral("m") << QStringLiteral("http://localhost:2/v1") << QStringLiteral("m")
        << int(Origin::Environment) << int(Origin::Saved) << false;
    // A saved name without an address leaves the address at its default, so the search still runs
    // and the name is kept.
    QTest::newRow("saved name alone still searches")
        << QStringList{program} << QString() << QString() << QStringLiteral("m")
        << QStringLiteral("http://127.0.0.1:11434/v1") << QStringLiteral("m")
        << int(Origin::Default) << int(Origin::Saved) << true;
}

void TestOptions::savedChoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, urlVariable);
    QFETCH(QString, savedUrl);
    QFETCH(QString, savedName);
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(int, urlOrigin);
    QFETCH(int, nameOrigin);
    QFETCH(bool, search);

    // Only the address variable is set here. A name can therefore come from the command line or
    // from the saved pair, but not from the environment.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("MURMURLINE_MODEL_URL"), urlVariable);
    // Two stages: options() settles the command line and the environment, then chosen() brings in
    // the saved address and name, in that order inside the braces.
    const LocalModel::Settings result =
        LocalModel::chosen(options(arguments, environment).model, {savedUrl, savedName});
    QCOMPARE(result.url, url);
    QCOMPARE(result.name, name);
    QCOMPARE(int(result.urlOrigin), urlOrigin);
    QCOMPARE(int(result.nameOrigin), nameOrigin);
    QCOMPARE(result.search, search);
}

// The rows hold the complete message and warning() compares it exactly, so a change of wording or
// punctuation has to be made here as well.
void TestOptions::warning_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("warning");

    // Ends each message once, even when several problems are joined into one line.
    const QString hint = QStringLiteral(" (murmurline --help lists the options)");
    QTest::newRow("all understood")
        << QStringList{QStringLiteral("--smoke"), QStringLiteral("--model"), QStringLiteral("x"),
                       QStringLiteral("--model-url=http://localhost:1/v1")}
        << QString();
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--fullscreen")}
        << QStringLiteral("murmurline: unknown option --fullscreen") + hint;
    // Problems are grouped by kind: unknown options share one plural heading and are separated by
    // commas, then a semicolon leads to the quoted argument.
    QTest::newRow("unknown options and an argument")
        << QStringList{QStringLiteral("--foo"), QStringLiteral("-x"), QStringLiteral("notes.txt")}
        << QStringLiteral("murmurline: unknown options --foo, -x; unexpected argument "
                          "'notes.txt'") +
               hint;
    QTest::newRow("a value where none belongs")
        << QStringList{QStringLiteral("--smoke=yes")}
        << QStringLiteral("murmurline: unexpected value after '--smoke'") + hint;
    // Matches the mode table: the switch is still obeyed after --, so nothing is reported.
    QTest::newRow("switches after the end of options")
        << QStringList{QStringLiteral("--"), QStringLiteral("--test")} << QString();
}

void TestOptions::warning()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, warning);
    arguments.prepend(program);
    QCOMPARE(options(arguments, QProcessEnvironment()).warning, warning);
}

void TestOptions::speech_data()
{
    using Origin = hub::SpeechModelChoice::Origin;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("download");
    QTest::addColumn<bool>("understood");

    // Taken from the program's own constant, so the rows follow when the default changes.
    // fromUtf16 without a length reads up to the terminating zero.
    const QString fallback = QString::fromUtf16(hub::defaultSpeechModel);
    QTest::newRow("default") << QStringList{} << QString() << fallback << int(Origin::Default)
                             << QString() << true;
    QTest::newRow("environment") << QStringList{} << QStringLiteral("openai/whisper-tiny")
                                 << QStringLiteral("openai/whisper-tiny")
                                 << int(Origin::Environment) << QString() << true;
    // The tilde is expected back as typed; options() does not expand it.
    QTest::newRow("option wins over environment")
        << QStringList{QStringLiteral("--speech-model"), QStringLiteral("~/models/whisper")}
        << QStringLiteral("openai/whisper-tiny") << QStringLiteral("~/models/whisper")
        << int(Origin::CommandLine) << QString() << true;
    // The model to download is kept apart from the model to use: download holds whisper-small
    // while the speech choice stays at its default.
    QTest::newRow("download names its model")
        << QStringList{QStringLiteral("--download-speech-model"),
                       QStringLiteral("openai/whisper-small")}
        << QString() << fallback << int(Origin::Default) << QStringLiteral("openai/whisper-small")
        << true;
    // With nothing after the option, download is empty and no warning is given. The speech model
    // named earlier is still recorded as the choice.
    QTest::newRow("download without a name, at the end")
        << QStringList{QStringLiteral("--speech-model=openai/whisper-tiny"),
                       QStringLiteral("--download-speech-model")}
        << QString() << QStringLiteral("openai/whisper-tiny") << int(Origin::CommandLine)
        << QString() << true;
    // The next option is never taken for the model's name.
    QTest::newRow("download without a name, before an option")
        << QStringList{QStringLiteral("--download-speech-model"), QStringLiteral("--speech-model"),
                       QStringLiteral("openai/whisper-tiny")}
        << QString() << QStringLiteral("openai/whisper-tiny") << int(Origin::CommandLine)
        << QString() << true;
    QTest::newRow("after the end of options it is an argument")
        << QStringList{QStringLiteral("--"), QStringLiteral("--download-speech-model")} << QString()
        << fallback << int(Origin::Default) << QString() << false;
}

void TestOptions::speech()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(QString, model);
    QFETCH(int, origin);
    QFETCH(QString, download);
    QFETCH(bool, understood);

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("MURMURLINE_SPEECH_MODEL"), variable);
    arguments.prepend(program);
    const Options result = options(arguments, environment);
    QCOMPARE(result.speech.value, model);
    QCOMPARE(int(result.speech.origin), origin);
    QCOMPARE(result.download, download);
    // Checks only whether anything was reported; the wording is covered by warning().
    QCOMPARE(result.warning.isEmpty(), understood);
}

// Runs on a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
