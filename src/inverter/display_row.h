#pragma once
// One row of ready-formatted texts of an inverter: the record keeps one in
// the list's formats and one in the report's.
#include <string>

namespace vel {

struct DisplayRow {
    std::string serial;
    std::string name;
    std::string acWatts;
    std::string acVolts;
    std::string pvVolts; // only the 2018 block fills it; kept across header rows
    std::string dcLink;
    std::string linkQuality;
    std::string alarmCodes;
    std::string frequency;
    std::string lifetime;
    std::string temperature;
    std::string runTime;
    std::string reportTime;
    std::string hardware;
    std::string firmware;
    std::string status;
    std::string modes;
    std::string dayEnergy;
    // Columns of the 2018 telemetry log.
    std::string controllerClock;
    std::string firmwareVersion;
    std::string buckPwm;
    std::string mppt;
    std::string bootReason;

    std::string alarmDescription;

    // Rows are refilled on every packet: emptying keeps the strings' storage.
    void clear() {
        pvVolts.clear();
        clearKeepingPv();
    }
    // Empties every text but the PV voltage, which header packets never carry.
    void clearKeepingPv() {
        for (std::string* s :
             {&serial,      &name,       &acWatts,         &acVolts,         &dcLink,
              &linkQuality, &alarmCodes, &frequency,       &lifetime,        &temperature,
              &runTime,     &reportTime, &hardware,        &firmware,        &status,
              &modes,       &dayEnergy,  &controllerClock, &firmwareVersion, &buckPwm,
              &mppt,        &bootReason, &alarmDescription})
            s->clear();
    }
};

} // namespace vel
