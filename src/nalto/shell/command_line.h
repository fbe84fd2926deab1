#pragma once
// What the command line asks of the program before anything else starts.

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine {
    enum class Mode { App, Mcp, Version, Help, Invalid };
    Mode mode = Mode::App;
    QStringList appArguments; // handed to the running app (links to open, for example)
    QString invalidArgument;

    static CommandLine parse(const QStringList& arguments); // arguments[0] is the program
};

QString versionText();
// The short version, followed by "+" and the build label when one is set ("0.1.0+dev"); none
// when the build carries no version.
std::optional<QString> versionLabel();
QString helpText(const QString& program);
