#include "platform/defaults/user_defaults.h"

namespace platform {

UserDefaults::UserDefaults(QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "app.nalto", "Nalto"))
{
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::read(const QString& key) const
{
    const QMutexLocker locked(&m_lock);
    return m_settings->value(key);
}

QString UserDefaults::filePath() const
{
    const QMutexLocker locked(&m_lock);
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString& key) const
{
    const QMutexLocker locked(&m_lock);
    return m_settings->contains(key);
}

bool UserDefaults::boolValue(const QString& key) const
{
    return boolValue(key, false);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = read(key);
    if (!v.isValid())
        return fallback;
    // INI files give back text; "true"/"1" read as true, like a stored Boolean.
    const QString text = v.toString().trimmed().toLower();
    if (text == u"true" || text == u"yes")
        return true;
    if (text == u"false" || text == u"no" || text.isEmpty())
        return false;
    bool numeric = false;
    const double n = text.toDouble(&numeric);
    return numeric ? n != 0 : false;
}

std::optional<bool> UserDefaults::typedBoolValue(const QString& key) const
{
    const QVariant v = read(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = v.toString();
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return std::nullopt;
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    const QVariant v = read(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    return ok ? static_cast<qint64>(d) : 0;
}

double UserDefaults::doubleValue(const QString& key) const
{
    bool ok = false;
    const double d = read(key).toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant v = read(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

QVariant UserDefaults::value(const QString& key) const
{
    return read(key);
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    {
        const QMutexLocker locked(&m_lock);
        if (m_settings->contains(key) && m_settings->value(key) == value)
            return;
        m_settings->setValue(key, value);
    }
    emit changed(key);
}

void UserDefaults::remove(const QString& key)
{
    {
        const QMutexLocker locked(&m_lock);
        if (!m_settings->contains(key))
            return;
        m_settings->remove(key);
    }
    emit changed(key);
}

void UserDefaults::sync()
{
    const QMutexLocker locked(&m_lock);
    m_settings->sync();
}

} // namespace platform
