#pragma once
// A locale as the speech engines and the user's settings name it: a BCP 47 identifier ("de-AT",
// "pt-BR", "zh-Hans-CN") with its language and region read from it. A plain value, safe on any thread.

#include <QString>
#include <QStringList>

class Locale {
public:
    Locale() = default;
    // From a BCP 47 identifier or a system locale name: "de_AT.UTF-8@euro" is taken as "de-AT"
    // (underscores become hyphens; the character set and modifier are left out). Anything else is
    // kept as it is given.
    explicit Locale(const QString& identifier);

    const QString& identifier() const { return m_identifier; }
    // The language subtag in lower case ("de"); empty when the identifier has none.
    const QString& languageCode() const { return m_language; }
    // The region subtag in upper case ("AT", or three digits such as "419"); empty when there is none.
    const QString& regionCode() const { return m_region; }

    // The system locale (LC_ALL, LC_MESSAGES, LANG); its region is the user's region.
    static Locale current();
    // The user's preferred languages, most preferred first: LANGUAGE, then the system locale.
    static QStringList preferredLanguages();

    friend bool operator==(const Locale&, const Locale&) = default;

private:
    QString m_identifier;
    QString m_language;
    QString m_region;
};
