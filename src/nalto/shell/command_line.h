#pragma once
// What the command line asks of the program before anything else starts.

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Mode { App, Mcp, Action, Version, Help, Invalid };
    Mode mode = Mode::App;
    QStringList appArguments; // handed to the running app (links to open, for example)
    QString action;           // Mode::Action: "start", "stop", "pause", "resume" or "open-latest"
    QString invalidArgument;

    static CommandLine parse(const QStringList& arguments); // arguments[0] is the program
};

QString helpText(const QString& program);
