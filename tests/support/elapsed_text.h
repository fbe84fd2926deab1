// Reports and log lines say how long a step took ("took 3s", "in 3 s"), which depends on how busy the
// machine is; tests compare them with the number of seconds written as "N".
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline QString withoutElapsed(QString text)
{
    static const QRegularExpression elapsed(QStringLiteral(R"(\b(took |in )\d+( ?s)\b)"));
    return text.replace(elapsed, QStringLiteral("\\1N\\2"));
}

inline QByteArray withoutElapsed(const QByteArray& text)
{
    return withoutElapsed(QString::fromUtf8(text)).toUtf8();
}

inline QStringList withoutElapsed(QStringList lines)
{
    for (QString& line : lines)
        line = withoutElapsed(line);
    return lines;
}
