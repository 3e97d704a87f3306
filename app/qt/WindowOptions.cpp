#include "app/qt/WindowOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace kq {

WindowOptions ParseWindowOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a PLC's system program into a KQ-family PLC over a serial line."));
    // Qt's own options are single-dash words (-platform offscreen, -reverse): read as long
    // options they stay unknown names, never a run of short options such as -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("Use FILE as the settings file (for example one per PLC type)."),
        QStringLiteral("FILE"));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Print the version and where the settings, language and log files are."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help."));
    parser.addOption(settings);
    parser.addOption(version);
    parser.addOption(help);

    WindowOptions options;
    // An unknown option is Qt's (QApplication takes it out) or meant for Qt; anything else that
    // fails, such as --settings without its file, is the operator's mistake.
    if (!parser.parse(arguments) && parser.unknownOptionNames().isEmpty()) {
        options.error = parser.errorText().toStdString();
    }
    if (options.error.empty() && parser.isSet(settings)) {
        if (parser.value(settings).isEmpty()) {
            options.error = "--settings needs the name of a settings file.";
        } else {
            options.settingsFile = std::filesystem::path(parser.value(settings).toStdString());
        }
    }
    options.version = parser.isSet(version);
    options.help = parser.isSet(help);
    // The usage line names the program as it was started; the parser would name it only with a
    // QApplication, and there may be none yet.
    const QString program = arguments.isEmpty()
                                ? QStringLiteral("KQDownSys")
                                : arguments.constFirst().section(QLatin1Char('/'), -1);
    const QString text = parser.helpText();
    options.helpText = (QStringLiteral("Usage: %1 [options]").arg(program) +
                        text.mid(text.indexOf(QLatin1Char('\n'))))
                           .toStdString();
    return options;
}

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

}  // namespace kq
