#pragma once
// Lets code call a library that reports misuse by throwing, without the throw leaving the module:
// the exception becomes an ordinary error value. Exceptions that are not std::exception travel on.

#include <QString>
#include <exception>
#include <functional>

// An exception with a name and an optional reason, as libraries we wrap raise them.
class PlatformException : public std::exception {
public:
    PlatformException(QString name, QString reason = {});
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

struct CaughtError {
    QString domain;          // the exception's name
    int code = 0;            // always 0
    QString description;     // the reason, or the name when there is none
};

namespace ExceptionCatcher {
// Runs the block on the calling thread. True when it returned normally (error left untouched);
// false when it threw a std::exception, with the error filled in when a place was given.
bool catching(const std::function<void()>& block, CaughtError* error = nullptr);
} // namespace ExceptionCatcher
