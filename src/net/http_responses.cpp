/*
 * Renders a snapshot as two JSON documents and as metrics in the Prometheus text format. The
 * functions read only their arguments and build the answer in a local Json or Metrics writer,
 * whose text take() moves out at the end. Free text passes through utf8() and then the escaping of
 * its format, while numbers go through integer() or plainNumber(). Both writers depend on call
 * order: a Json value follows its key, and a Metrics sample belongs to the family announced last.
 */
#include "net/http_responses.h"

#include <charconv>
#include <cmath>

namespace vel {
namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when there is none.
std::size_t utf8Length(const std::string& s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80)
        return 1;
    // Lead bytes 0xc0 and 0xc1 could only begin overlong forms and those above 0xf4 only values
    // past U+10FFFF, so they fall through to 0, as do stray continuation bytes.
    if (c >= 0xc2 && c <= 0xdf)
        n = 2;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid; checking this first keeps the reads
    // below within the string.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
            return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 > 0x9f) || (c == 0xf0 && c1 < 0x90) ||
        (c == 0xf4 && c1 > 0x8f))
        return 0;
    return n;
}

// Valid UTF-8 of any text: a byte that starts no valid sequence is taken
// as the Latin-1 character of the same value.
std::string utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8Length(s, i);
        if (n > 0) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        // Only one byte is consumed, so the bytes after it are tried again as the start of a
        // sequence. ASCII never gets here, and two output bytes are enough for 0x80 to 0xff: 0xe9
        // becomes 0xc3 0xa9.
        const auto c = static_cast<unsigned char>(s[i++]);
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

std::string integer(int64_t v) {
    // The longest int64_t value takes 20 characters with its sign, so the conversion cannot run
    // out of room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A Prometheus label value: backslash, quote and line feed escaped.
std::string labelValue(const std::string& text) {
    std::string out;
    // Working byte by byte is fine after utf8(): the three escaped characters are ASCII and never
    // occur inside a longer sequence.
    for (const char c : utf8(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Appends JSON piece by piece and places the commas with a single flag instead of a stack. first_
// means that no comma is due before the next item. It is true after an opening bracket or a key,
// and false after a finished value. The caller pairs the brackets itself.
class Json {
  public:
    void open(char c) {
        comma();
        out_ += c;
        first_ = true;
    }
    void close(char c) {
        out_ += c;
        // The closed object or array is itself a finished item of its parent, so the parent's next
        // item needs a comma, even when the closed one was empty.
        first_ = false;
    }
    void key(const char* k) {
        comma();
        out_ += '"';
        out_ += k;
        out_ += "\":";
        // The value belongs to this key, so no comma may come between them, also when the value is
        // an object or array started with open().
        first_ = true;
    }
    void str(const char* k, const std::string& v) { raw(k, jsonText(v)); }
    void num(const char* k, int64_t v) { raw(k, integer(v)); }
    void num(const char* k, double v, int decimals) { raw(k, plainNumber(v, decimals)); }
    void flag(const char* k, bool v) { raw(k, v ? "true" : "false"); }
    // The value goes out as it stands, so it must already be JSON; str() quotes and escapes its
    // text before coming here.
    void raw(const char* k, const std::string& v) {
        key(k);
        out_ += v;
        first_ = false;
    }
    std::string take() { return std::move(out_); }

  private:
    void comma() {
        if (!first_)
            out_ += ',';
        first_ = false;
    }
    std::string out_;
    bool first_ = true;
};

// Writes a complete object without a key, so it can stand as an array element; open() adds the
// comma after a preceding inverter.
void inverterObject(Json& j, const InverterSnapshot& i) {
    j.open('{');
    j.num("serial", int64_t(i.serial));
    j.str("name", i.name);
    j.str("model", i.modelText);
    j.str("firmware", i.firmwareText);
    j.num("ac_power_w", int64_t(i.acPowerW));
    j.num("ac_voltage_v", int64_t(i.acVoltageV));
    j.num("frequency_hz", int64_t(i.frequencyHz));
    j.num("temperature_c", int64_t(i.temperatureC));
    j.num("day_energy_wh", i.dayEnergyWh, 1);
    j.num("lifetime_kwh", i.lifetimeKwh, 3);
    j.str("status", i.statusText);
    j.str("alarm_codes", i.alarmCodes);
    j.num("alarm_word", int64_t(i.alarmWord));
    j.num("link_quality", int64_t(i.linkQuality));
    j.num("silent_seconds", int64_t(i.silentSecs));
    j.str("last_report", isoUtc(i.lastReportUnix));
    j.num("packets", int64_t(i.packetCount));
    j.flag("hidden", i.hidden);
    j.flag("bootloader", i.bootloader);
    j.close('}');
}

// Writes the list as one object with a member per cause. An empty list still gives the key with
// {}, so readers find the member either way.
void causes(Json& j, const char* k, const std::vector<CountedCause>& list) {
    j.key(k);
    j.open('{');
    for (const CountedCause& c : list)
        j.num(c.cause.c_str(), int64_t(c.count));
    j.close('}');
}

// Builds the Prometheus text line by line. The family name is remembered in name_, so samples
// cannot drift from their header, but family() has to be called before the first sample().
class Metrics {
  public:
    // HELP and TYPE once per family, before its samples.
    void family(const char* name, const char* type, const char* help) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
        name_ = name;
    }
    // A sample of the current family. (A counter's family name ends in
    // "_total" itself: the text format's parsers match samples to their
    // family by the whole name.)
    void sample(const std::string& value, const std::string& labels = {}) {
        out_ += name_;
        // A sample without labels has no braces. The labels arrive already joined and escaped by
        // label() and serialLabel().
        if (!labels.empty()) {
            out_ += '{';
            out_ += labels;
            out_ += '}';
        }
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
    std::string name_;
};

// Only the value is escaped; the name must be a valid label name as passed.
std::string label(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + labelValue(value) + '"';
}

// Digits need no escaping, so this skips labelValue().
std::string serialLabel(uint32_t serial) {
    return "serial=\"" + integer(serial) + '"';
}

// Writes one family with a sample for each inverter, get supplying the value as text. Each family
// makes its own pass over the inverters because the format wants all samples of a family together,
// which one pass writing every value of an inverter would break up.
template <class Get>
void perInverter(Metrics& m, const HttpSnapshot& s, const char* name, const char* type,
                 const char* help, Get get) {
    // Without inverters the whole family is left out, header included.
    if (s.site.inverters.empty())
        return;
    m.family(name, type, help);
    for (const InverterSnapshot& i : s.site.inverters)
        m.sample(get(i), serialLabel(i.serial));
}

void countedFamily(Metrics& m, const char* name, const char* help, const char* labelName,
                   const std::vector<CountedCause>& list) {
    // Unlike perInverter(), this writes the header even when the list is empty, so the family
    // stays visible before anything has been counted.
    m.family(name, "counter", help);
    for (const CountedCause& c : list)
        m.sample(integer(int64_t(c.count)), label(labelName, c.cause));
}

} // namespace

std::string jsonText(const std::string& text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : utf8(text)) {
        // Unsigned, because as a negative char a byte from 0x80 up would pass the test for control
        // characters below, and each UTF-8 sequence would be torn apart.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else
            out += ch;
    }
    out += '"';
    return out;
}

std::string plainNumber(double v, int decimals) {
    // JSON has no notation for NaN or infinity, so they are written as 0.
    if (!std::isfinite(v))
        v = 0;
    char buf[64];
    // Fixed notation avoids exponents and to_chars ignores the locale, so the decimal sign is a
    // point: 12.5 with 2 decimals gives "12.50". A value too long for the buffer, such as 1e70
    // with its 71 digits, ends as "0".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "0";
    return std::string(buf, r.ptr);
}

// Builds the status document from the snapshot. nowUnix is used only for "time" and the uptime;
// all else is as old as "snapshot_time", so a reader can tell the age of the values by comparing
// the two times.
std::string statusJson(const HttpSnapshot& s, int64_t nowUnix) {
    const ServiceStatus& st = s.status;
    Json j;
    j.open('{');
    j.str("program", st.program);
    j.str("title", st.title);
    j.str("version", st.version);
    j.str("time", isoUtc(nowUnix));
    j.str("snapshot_time", isoUtc(s.site.takenUnix));
    // Held at 0 when the clock has been set back past the start: started at 1000 and now 990 gives
    // 0, not -10.
    j.num("uptime_seconds", std::max<int64_t>(0, nowUnix - st.startedUnix));

    j.key("radio");
    j.open('{');
    j.flag("open", st.radioOpen);
    j.str("device", st.radioDevice);
    j.num("baud", int64_t(st.radioBaud));
    j.str("state", st.radioText);
    j.close('}');

    j.key("links");
    j.open('[');
    // Each object opened in the array takes its comma from open(), so the first link gets none and
    // an empty list leaves [].
    for (const LinkStatus& l : st.links) {
        j.open('{');
        j.str("name", l.name);
        j.flag("enabled", l.enabled);
        j.flag("up", l.up);
        j.str("state", l.state);
        j.str("address", l.address);
        j.num("port", int64_t(l.port));
        j.num("connections", int64_t(l.connections));
        j.close('}');
    }
    j.close(']');

    j.key("site");
    j.open('{');
    // The first figure is the snapshot's own count and the second the length of its inverter list,
    // so the two can differ.
    j.num("inverters", int64_t(s.site.inverterCount));
    j.num("inverters_known", int64_t(s.site.inverters.size()));
    j.num("ac_power_w", int64_t(s.site.siteAcPowerW));
    j.num("day_energy_kwh", s.site.siteDayEnergyKwh, 2);
    j.close('}');

    j.key("counters");
    j.open('{');
    j.num("lines_received", int64_t(st.linesReceived));
    j.num("packets", int64_t(st.packets));
    j.num("crc_errors", int64_t(st.crcErrors));
    j.num("telemetry_packets", int64_t(st.telemetryPackets));
    j.num("records_added", int64_t(st.recordsAdded));
    j.num("records_purged", int64_t(st.recordsPurged));
    causes(j, "lines_by_source", st.linesBySource);
    causes(j, "lines_dropped", st.linesDropped);
    causes(j, "frames_dropped", st.framesDropped);
    j.close('}');

    j.key("problems");
    j.open('[');
    for (const Problem& p : st.problems) {
        j.open('{');
        j.str("cause", p.cause);
        j.str("text", p.text);
        j.close('}');
    }
    j.close(']');
    j.close('}');
    // The line feed ends the document as a text line; it is outside the JSON value.
    return j.take() + "\n";
}

std::string invertersJson(const HttpSnapshot& s) {
    Json j;
    j.open('{');
    // The time is that of the snapshot, not of the request, so the same snapshot gives the same
    // text each time.
    j.str("time", isoUtc(s.site.takenUnix));
    j.num("count", int64_t(s.site.inverters.size()));
    j.key("inverters");
    j.open('[');
    for (const InverterSnapshot& i : s.site.inverters)
        inverterObject(j, i);
    j.close(']');
    j.close('}');
    return j.take() + "\n";
}

// Writes site, link and counter families first and the inverters after them. As in statusJson(),
// nowUnix affects only the uptime.
std::string metricsText(const HttpSnapshot& s, int64_t nowUnix) {
    const ServiceStatus& st = s.status;
    Metrics m;
    m.family("vel_build_info", "gauge", "The program's version.");
    // The text is carried in the label; the value 1 is only there because a sample must have a
    // number.
    m.sample("1", label("version", st.version));
    m.family("vel_uptime_seconds", "gauge", "Seconds since the program started.");
    m.sample(integer(std::max<int64_t>(0, nowUnix - st.startedUnix)));
    m.family("vel_snapshot_timestamp_seconds", "gauge",
             "When the values served were taken, seconds since 1970.");
    m.sample(integer(s.site.takenUnix));

    m.family("vel_site_inverters", "gauge", "Inverters reporting within the purge time.");
    m.sample(integer(s.site.inverterCount));
    m.family("vel_site_ac_power_watts", "gauge", "The site's AC output.");
    m.sample(integer(s.site.siteAcPowerW));
    m.family("vel_site_day_energy_kwh", "gauge", "The site's energy today.");
    m.sample(plainNumber(s.site.siteDayEnergyKwh, 2));

    m.family("vel_radio_open", "gauge", "1 while the radio's serial port is open.");
    m.sample(st.radioOpen ? "1" : "0");
    m.family("vel_link_up", "gauge", "1 while a TCP link is connected or the XML gateway answers.");
    for (const LinkStatus& l : st.links)
        m.sample(l.up ? "1" : "0", label("link", l.name));
    m.family("vel_tcp_connections", "gauge", "Open TCP connections per link.");
    // The link named "gateway" gets no connection count here, though it does have a sample in
    // vel_link_up above.
    for (const LinkStatus& l : st.links)
        if (l.name != "gateway")
            m.sample(integer(l.connections), label("link", l.name));

    m.family("vel_lines_received_total", "counter", "Radio lines taken for decoding.");
    m.sample(integer(int64_t(st.linesReceived)));
    countedFamily(m, "vel_lines_by_source_total", "Radio lines by where they came from.", "source",
                  st.linesBySource);
    countedFamily(m, "vel_lines_dropped_total", "Radio lines dropped, by cause.", "cause",
                  st.linesDropped);
    countedFamily(m, "vel_frames_dropped_total", "Binary radio frames dropped, by cause.", "cause",
                  st.framesDropped);
    m.family("vel_crc_errors_total", "counter", "Radio lines whose checksum did not match.");
    m.sample(integer(int64_t(st.crcErrors)));
    m.family("vel_packets_total", "counter", "Radio packets decoded and dispatched.");
    m.sample(integer(int64_t(st.packets)));
    m.family("vel_telemetry_packets_total", "counter",
             "Telemetry packets that reached an inverter.");
    m.sample(integer(int64_t(st.telemetryPackets)));

    using I = InverterSnapshot;
    // These families carry the serial number as their only label, so a renamed inverter or a
    // changed status does not start a new time series for its measurements.
    perInverter(m, s, "vel_inverter_ac_power_watts", "gauge", "AC output.",
                [](const I& i) { return integer(i.acPowerW); });
    perInverter(m, s, "vel_inverter_ac_voltage_volts", "gauge", "AC voltage.",
                [](const I& i) { return integer(i.acVoltageV); });
    perInverter(m, s, "vel_inverter_frequency_hertz", "gauge", "Grid frequency.",
                [](const I& i) { return integer(i.frequencyHz); });
    perInverter(m, s, "vel_inverter_temperature_celsius", "gauge", "Temperature.",
                [](const I& i) { return integer(i.temperatureC); });
    perInverter(m, s, "vel_inverter_day_energy_wh", "gauge", "Energy today.",
                [](const I& i) { return plainNumber(i.dayEnergyWh, 1); });
    perInverter(m, s, "vel_inverter_lifetime_energy_kwh_total", "counter", "Energy over its life.",
                [](const I& i) { return plainNumber(i.lifetimeKwh, 3); });
    perInverter(m, s, "vel_inverter_alarm_word", "gauge", "Alarm bits; 0 is no alarm.",
                [](const I& i) { return integer(i.alarmWord); });
    perInverter(m, s, "vel_inverter_link_quality", "gauge", "Radio link quality, 0 to 99.",
                [](const I& i) { return integer(i.linkQuality); });
    perInverter(m, s, "vel_inverter_silent_seconds", "gauge", "Seconds since its last packet.",
                [](const I& i) { return integer(i.silentSecs); });
    perInverter(m, s, "vel_inverter_last_report_timestamp_seconds", "gauge",
                "Time of its last packet, seconds since 1970.",
                [](const I& i) { return integer(i.lastReportUnix); });
    perInverter(m, s, "vel_inverter_packets_total", "counter", "Packets received from it.",
                [](const I& i) { return integer(i.packetCount); });
    // Several labels are needed here, so the loop is written out, with the same rule as
    // perInverter() that no inverters means no header. A query can join these texts to the
    // measurements through the serial label.
    if (!s.site.inverters.empty()) {
        m.family("vel_inverter_info", "gauge", "Model, firmware and state texts; always 1.");
        for (const I& i : s.site.inverters)
            m.sample("1", serialLabel(i.serial) + ',' + label("model", i.modelText) + ',' +
                              label("firmware", i.firmwareText) + ',' +
                              label("status", i.statusText) + ',' + label("name", i.name));
    }
    return m.take();
}

} // namespace vel
