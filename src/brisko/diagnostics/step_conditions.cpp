#include "brisko/diagnostics/step_conditions.h"

#include "platform/power/power_supply_folder.h"

namespace brisko::diagnostics {

StepConditions StepConditions::current(const platform::power::PowerService& power)
{
    StepConditions conditions;
    const std::optional<bool> upowerOnBattery = power.upowerOnBattery();
    const bool onBattery = upowerOnBattery ? *upowerOnBattery : platform::power::runsOnBattery(power.powerSupplies());
    conditions.power = onBattery ? QStringLiteral("battery") : QStringLiteral("ac");
    conditions.lowPower = power.activeProfile() == QStringLiteral("power-saver");
    conditions.thermal = thermalLevel(power.thermalZones());
    return conditions;
}

QString StepConditions::thermalLevel(const std::vector<platform::power::ThermalZone>& zones)
{
    int level = 0;
    for (const auto& zone : zones) {
        if (!zone.temperature)
            continue;
        for (const auto& trip : zone.trips) {
            // Drivers mark a trip point they have not set with an impossible temperature (the
            // kernel's "invalid" is -274 °C; Intel's Wi-Fi zone lists such passive points).
            if (trip.temperature <= 0 || *zone.temperature < trip.temperature)
                continue;
            if (trip.type == QLatin1String("hot") || trip.type == QLatin1String("critical"))
                level = std::max(level, 2);
            else if (trip.type == QLatin1String("passive"))
                level = std::max(level, 1);
        }
    }
    return level == 2 ? QStringLiteral("critical") : level == 1 ? QStringLiteral("serious") : QStringLiteral("nominal");
}

void StepConditions::applyTo(MetricStep& step) const
{
    step.power = power;
    step.lowPower = lowPower;
    step.thermal = thermal;
}

} // namespace brisko::diagnostics
