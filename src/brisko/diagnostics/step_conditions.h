#pragma once
// The machine's power conditions at one moment, copied into the steps that depend on them (a summary
// written on battery, a wait for mains power). Not encoded on its own: its fields become the step's
// `power`, `lowPower` and `thermal`.

#include "brisko/diagnostics/step_measurement.h"
#include "platform/power/power_service.h"
#include "platform/power/thermal_zones.h"

#include <QString>

#include <vector>

namespace brisko::diagnostics {

struct StepConditions {
    QString power = QStringLiteral("ac");         // "battery" or "ac"
    bool lowPower = false;                        // the power-saver profile is active
    QString thermal = QStringLiteral("nominal"); // "nominal", "serious" or "critical"

    bool operator==(const StepConditions&) const = default;

    // Power: UPower's OnBattery when the daemon answers, else the power-supply folder (a discharging
    // battery and no charger online). Low power: power-profiles-daemon's profile is "power-saver".
    // Thermal: the hottest zone against its trip points. A missing service or folder gives the
    // defaults. Blocks on the bus for a moment at most; any thread.
    static StepConditions current(const platform::power::PowerService& power);

    // "critical" when a zone is at or above a hot or critical trip point, "serious" at or above a
    // passive one, else "nominal". A trip point at or below 0 °C is one the driver has not set.
    static QString thermalLevel(const std::vector<platform::power::ThermalZone>& zones);

    // Copies the three fields into the step.
    void applyTo(MetricStep& step) const;
};

} // namespace brisko::diagnostics
