#include "nalto/shell/command_line.h"

#include "base/app_version.h"
#include "nalto/selftest/tap_self_test.h"
#include "nalto/shell/system_shortcuts.h"

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine result;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // An AI app starts us with --mcp among its own arguments; it wins over everything else.
        if (a == u"--mcp") {
            result.mode = Mode::Mcp;
            return result;
        }
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Everything after a developer self-test flag belongs to that test ("-1" may be a number).
        if (isDevBuild() && TapSelfTest::flags().contains(a)) {
            result.appArguments << arguments.mid(i);
            return result;
        }
        if (a == u"--version" || a == u"-v") {
            result.mode = Mode::Version;
            return result;
        }
        if (a == u"--help" || a == u"-h") {
            result.mode = Mode::Help;
            return result;
        }
        if (a == u"--action") {
            const QString verb = i + 1 < arguments.size() ? arguments[i + 1] : QString();
            if (!shortcutActionFromRaw(verb)) {
                result.mode = Mode::Invalid;
                result.invalidArgument = verb.isEmpty() ? a : a + u' ' + verb;
                return result;
            }
            result.mode = Mode::Action;
            result.action = verb;
            return result;
        }
        if (a.startsWith(u'-') && result.mode != Mode::Invalid) {
            // Developer self-test flags are matched later, only in builds with a label.
            if (!isDevBuild() || !a.startsWith(u"--")) {
                result.mode = Mode::Invalid;
                result.invalidArgument = a;
            }
        }
        result.appArguments << a;
    }
    return result;
}

QString helpText(const QString& program)
{
    return QStringLiteral(
               "Usage: %1 [options] [nalto://meeting/<id>]\n"
               "\n"
               "Records your online meetings on this computer and turns them into transcripts,\n"
               "summaries and notes. Started without options, it opens the app (or brings the\n"
               "running one to the front).\n"
               "\n"
               "Options:\n"
               "  --mcp        Serve MCP over standard input and output for an AI app.\n"
               "  --action ACTION\n"
               "               Ask the app (started in the background when it is not running) to\n"
               "               start, stop, pause or resume transcribing, or to open-latest: the\n"
               "               latest finished meeting. Prints the app's answer.\n"
               "  --version    Print the version and build label.\n"
               "  --help       Print this help.\n")
               .arg(program)
           + (isDevBuild() ? QStringLiteral("  --show-setup Open the setup at this launch (development builds).\n") : QString());
}
