#pragma once
// The text reports of the Tools menu, built over the shown inverter list.
// Each gives the report window's caption and text (lines ended by "\n");
// the inverter and trouble reports are also kept in LogRoot/Log/VEL-Report1.log.
#include <functional>
#include <string>
#include <vector>

namespace vel {

class TInverterRecord;
class SiteTotals;
class ZigbeeNodeList;
namespace platform {
struct NetInfo;
}

struct ReportText {
    std::string caption;
    std::string text;
    bool keepCopy = false; // append to VEL-Report1.log when shown
};

using ShownRecords = std::vector<TInverterRecord*>;

// "Inverter List Report": one report line per shown record and the count.
ReportText inverterListReport(const ShownRecords& shown, const SiteTotals& totals);
// "Inverter Trouble Report": every shown record with an alarm, in detail.
ReportText inverterTroubleReport(const ShownRecords& shown);
// "Inverter Total Report": finishes the totals first.
ReportText inverterTotalReport(SiteTotals& totals);
// "Network Information"; platform::localNetInfo() gives the machine's.
ReportText networkReport(const platform::NetInfo& info);
// "TCP connection Report": the listening engine's connection report, from
// the provider (none: no engine is running).
using TextProvider = std::function<std::string()>;
ReportText tcpConnectionReport(const TextProvider& connReport);
// "EM250 Node Report": the radios of the PAN.
ReportText nodeReport(const ZigbeeNodeList& nodes);

// The trouble report's details of one record: model, firmware, its alarms.
std::string alarmDetails(const TInverterRecord& record);

// Appends the text to LogRoot/Log/VEL-Report1.log (line ends as in all
// logs); false when the file could not be written.
bool keepReportCopy(const std::string& text);

} // namespace vel
