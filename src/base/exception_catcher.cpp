#include "base/exception_catcher.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

PlatformException::PlatformException(QString name, QString reason)
    : m_name(std::move(name)), m_reason(std::move(reason))
    , m_what((m_reason.isEmpty() ? m_name : m_reason).toUtf8())
{
}

namespace {
QString typeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}
} // namespace

namespace ExceptionCatcher {

bool catching(const std::function<void()>& block, CaughtError* error)
{
    try {
        block();
        return true;
    } catch (const PlatformException& e) {
        if (error)
            *error = {e.name(), 0, e.reason().isEmpty() ? e.name() : e.reason()};
    } catch (const std::exception& e) {
        if (error) {
            const QString name = typeName(typeid(e));
            const QString reason = QString::fromUtf8(e.what());
            *error = {name, 0, reason.isEmpty() ? name : reason};
        }
    }
    return false;
}

} // namespace ExceptionCatcher
