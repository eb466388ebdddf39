/*
 * Builds each report as one string of lines ended by "\n" and returns it together with its title.
 * The data comes in through the arguments, and inverter rows are formatted by reportLine under the
 * header from reportColumnHeader, so both must be asked for with the same time stamp choice. The
 * trouble report puts the text of alarmDetails under each row. keepReportCopy is a separate step
 * that appends a finished text to a log file.
 */
#include "inverter/reports.h"

#include <cstdint>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "inverter/alarm_decode.h"
#include "inverter/inverter_record.h"
#include "inverter/report_line.h"
#include "inverter/site_totals.h"
#include "pan/zigbee_nodes.h"
#include "platform/net_info.h"

namespace vel {
namespace {

constexpr std::string_view kEol = "\n";

// Called without text it adds an empty line.
void line(std::string& out, std::string_view text = {}) {
    out.append(text);
    out.append(kEol);
}

std::string titleLine(std::string_view title) {
    return std::string(title) + "  " + dateTimeStamp(dayFirstDates());
}

} // namespace

ReportText inverterListReport(const ShownRecords& shown, const SiteTotals& totals) {
    ReportText r{"Inverter Report", {}, true};
    std::string& out = r.text;
    line(out, titleLine("VEL Inverter Report"));
    line(out);
    line(out);
    // The header begins with a line end of its own, so three empty lines stand between title and
    // columns.
    out += reportColumnHeader(false, kEol);
    for (const TInverterRecord* rec : shown)
        line(out, reportLine(*rec, false));
    line(out);
    // The rows come from shown but this count from totals, so the two agree only when both cover
    // the same records. The cast matches the %d of the format.
    line(out, strf("Total Inverters............ %d", int(totals.count())));
    line(out);
    line(out);
    line(out);
    return r;
}

std::string alarmDetails(const TInverterRecord& rec) {
    const unsigned serial = rec.serial();
    const AlarmText alarms = decodeAlarms(rec.header.alarm, false);
    std::string out;
    line(out, strf(" This %s serial no %u is for %s cell solar panels.",
                   rec.model.model.text.c_str(), serial, rec.model.cells.text.c_str()));
    line(out, strf(" %s is the firmware (software) version for serial no. %u",
                   rec.model.firmware.text.c_str(), serial));
    line(out);
    // Only a count of exactly 1 gets the singular sentence; a record without alarms would read
    // "has 0 alarms".
    if (alarms.count == 1)
        line(out, strf(" This %u inverter only has 1 alarm as follows:", serial));
    else
        line(out, strf(" This %u inverter has %d alarms as follows:", serial, alarms.count));
    out += alarms.description; // one line per alarm, each ended by "\n"
    line(out, strf(" <End of detailed report for Serial no %u>", serial));
    return out;
}

ReportText inverterTroubleReport(const ShownRecords& shown) {
    ReportText r{"Inverter Trouble Report", {}, true};
    std::string& out = r.text;
    line(out, titleLine("VEL Inverter Alarm Trouble Report"));
    line(out);
    line(out);
    int troubled = 0;
    for (const TInverterRecord* rec : shown) {
        // A zero alarm word means nothing to report, so the record is neither listed nor counted.
        // If that holds for all of them, only the title and a total of 0 remain.
        if (rec->header.alarm == 0)
            continue;
        ++troubled;
        // The header is repeated for each record because the detail text separates its row from
        // the one before.
        out += reportColumnHeader(false, kEol);
        line(out, reportLine(*rec, false));
        line(out);
        out += alarmDetails(*rec);
        line(out);
    }
    line(out);
    line(out, strf("Total Inverters with trouble Alarms....%d", troubled));
    return r;
}

ReportText inverterTotalReport(SiteTotals& totals) {
    ReportText r{"Inverter Total Report", {}, false};
    std::string& out = r.text;
    // Has to stay ahead of the count and the kWh text, which are read from the finished totals.
    totals.finish();
    line(out, "Inverter Totals Report");
    line(out, dateTimeStamp(false));
    line(out);
    line(out);
    line(out, strf("Total solar inverters: %d", int(totals.count())));
    line(out, "Total solar wattage AC: " + totals.kwhText() + " kwh");
    return r;
}

ReportText networkReport(const platform::NetInfo& info) {
    ReportText r{"Network Information", {}, false};
    std::string& out = r.text;
    line(out, "Network Information");
    line(out, "----------------------------");
    line(out);
    line(out, "Host name: " + info.hostName);
    // No address and one address share this branch. The empty() test keeps addresses[0] from being
    // read on an empty vector, and the line then ends after its label.
    if (info.addresses.size() <= 1) {
        line(out, "IP address: " + (info.addresses.empty() ? std::string() : info.addresses[0]));
    } else {
        line(out, "This machine has more than one IP address. The are: ");
        int n = 0;
        for (const std::string& a : info.addresses)
            line(out, strf("Adapter %d IP address: %s", ++n, a.c_str()));
    }
    return r;
}

ReportText tcpConnectionReport(const TextProvider& connReport) {
    ReportText r{"TCP Connection Information", {}, false};
    // An empty provider stands for no running engine. Otherwise its text becomes the whole report,
    // with no heading added here.
    if (connReport)
        r.text = connReport();
    else
        line(r.text, "No TCP listening engine is running.");
    return r;
}

ReportText nodeReport(const ZigbeeNodeList& nodes) {
    ReportText r{"EM250 Node Report", {}, false};
    line(r.text, "EM250 Node Report");
    line(r.text, dateTimeStamp(false));
    line(r.text);
    line(r.text);
    r.text += nodes.dump(true);
    return r;
}

// Works on a copy, so the caller's text keeps its "\n" ends. Each "\n" becomes kLogEol and other
// characters pass unchanged, so the text should come with bare "\n" ends. The result is that of
// appendLog.
bool keepReportCopy(const std::string& text) {
    std::string copy;
    // The extra sixteenth is room for longer line ends: 1600 characters reserve 1700. If that is
    // too little, the string simply grows.
    copy.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            copy.append(kLogEol);
        else
            copy += c;
    }
    return appendLog({"Log"}, "VEL-Report1.log", copy);
}

} // namespace vel
