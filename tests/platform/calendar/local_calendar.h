#pragma once
// The test's own client of the local calendar that a private evolution-data-server makes for every
// user, filled as a desktop's calendar app would fill it.

// GLib's headers come before Qt's: Qt's "signals" keyword would break them.
#include <libecal/libecal.h>

#include "ics_files.h"

#include <QByteArray>
#include <QString>

namespace calendarfixtures {

// The test's own client of the local calendar that evolution-data-server makes for every user.
class LocalCalendar {
public:
    LocalCalendar()
    {
        GError* error = nullptr;
        m_registry = e_source_registry_new_sync(nullptr, &error);
        if (m_registry) {
            ESource* source = e_source_registry_ref_builtin_calendar(m_registry);
            m_name = QString::fromUtf8(e_source_get_display_name(source));
            m_client = E_CAL_CLIENT(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error));
            g_object_unref(source);
        }
        if (error) {
            m_error = QString::fromUtf8(error->message);
            g_error_free(error);
        }
        if (m_client)
            e_cal_client_add_timezone_sync(m_client, i_cal_timezone_get_builtin_timezone("Europe/Berlin"), nullptr, nullptr);
    }
    ~LocalCalendar()
    {
        if (m_client)
            g_object_unref(m_client);
        if (m_registry)
            g_object_unref(m_registry);
    }

    bool ready() const { return m_client != nullptr; }
    QString error() const { return m_error; }
    QString name() const { return m_name; }

    // Adds the VEVENTs as a published calendar, as an import does: a series with its moved occurrences.
    bool add(const QByteArray& vevents)
    {
        ICalComponent* component =
            i_cal_component_new_from_string(testsupport::icsCalendar(vevents, "METHOD:PUBLISH\n").constData());
        if (!component)
            return false;
        GError* error = nullptr;
        const bool done = e_cal_client_receive_objects_sync(m_client, component, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        if (error) {
            m_error = QString::fromUtf8(error->message);
            g_error_free(error);
        }
        g_object_unref(component);
        return done;
    }

private:
    ESourceRegistry* m_registry = nullptr;
    ECalClient* m_client = nullptr;
    QString m_name;
    QString m_error;
};

} // namespace calendarfixtures
