/*
 * Recovers the points of an interval log from its text. readIntervalLog() loads the file, or just
 * its tail when it is large, and parseIntervalLog() runs parseLine() on each line. A line that
 * does not fit the format in full is skipped without a report, and a file that cannot be opened
 * gives an empty list, just like one without usable lines.
 */
#include "inverter/interval_log_reader.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace vel {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Two digits at `at` into `out`.
bool twoDigits(std::string_view s, std::size_t at, int& out) {
    // The size is tested first so that neither index can pass the end.
    if (at + 2 > s.size() || !isDigit(s[at]) || !isDigit(s[at + 1]))
        return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

// The next blank-separated word of `s` from `pos`.
std::string_view nextWord(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
        ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t')
        ++pos;
    // At the end of the text this is an empty word, which number() and integer() refuse and
    // parseLine() takes as the sign that nothing is left over.
    return s.substr(start, pos - start);
}

// "%.2f" as written under any locale: the decimal mark may be a comma.
bool number(std::string_view word, double& out) {
    // The limit keeps the copy below inside buf; from_chars() works on a range, so no terminator
    // is added.
    if (word.empty() || word.size() > 32)
        return false;
    char buf[33];
    for (std::size_t i = 0; i < word.size(); ++i)
        buf[i] = word[i] == ',' ? '.' : word[i];
    const auto [end, ec] = std::from_chars(buf, buf + word.size(), out);
    // from_chars() stops at the first character it cannot use, so "1.5x" is caught by comparing
    // end. It also accepts "inf" and "nan", which isfinite() turns away.
    return ec == std::errc() && end == buf + word.size() && std::isfinite(out) && out >= 0;
}

bool integer(std::string_view word, int32_t& out) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size() && out >= 0;
}

// "MM/DD/YY HH:MM:SS   N  kw.kw  kwh.kw"
bool parseLine(std::string_view line, IntervalPoint& p) {
    int a = 0, b = 0, y = 0, h = 0, m = 0, s = 0;
    // The length test comes first and makes the fixed positions valid. The date is checked for its
    // shape only and is not passed on, so a point does not tell which day it belongs to.
    if (line.size() < 18 || !twoDigits(line, 0, a) || line[2] != '/' || !twoDigits(line, 3, b) ||
        line[5] != '/' || !twoDigits(line, 6, y) || line[8] != ' ' || !twoDigits(line, 9, h) ||
        line[11] != ':' || !twoDigits(line, 12, m) || line[14] != ':' || !twoDigits(line, 15, s))
        return false;
    if (h > 23 || m > 59 || s > 59)
        return false;
    std::size_t pos = 17;
    const std::string_view count = nextWord(line, pos);
    const std::string_view kw = nextWord(line, pos);
    const std::string_view kwh = nextWord(line, pos);
    if (!nextWord(line, pos).empty())
        return false;
    if (!integer(count, p.inverters) || !number(kw, p.kw) || !number(kwh, p.kwh))
        return false;
    // 01:02:03 gives (1 * 60 + 2) * 60 + 3 = 3723.
    p.secondOfDay = (h * 60 + m) * 60 + s;
    return true;
}

} // namespace

std::vector<IntervalPoint> parseIntervalLog(std::string_view text) {
    std::vector<IntervalPoint> points;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        IntervalPoint p;
        if (parseLine(line, p))
            points.push_back(p);
        // Steps over the newline; after a last line without one this lies past the size and ends
        // the loop.
        start = end + 1;
    }
    return points;
}

std::vector<IntervalPoint> readIntervalLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    // A failed tellg() returns -1, which the test below treats like an empty file.
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return {};
    std::streamoff from = 0;
    if (static_cast<std::size_t>(size) > kMaxIntervalLogBytes)
        from = size - static_cast<std::streamoff>(kMaxIntervalLogBytes);
    in.seekg(from);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts the text to what was really read, so a short read leaves no zero bytes at its end.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A tail read starts mid-line: that first piece is not a line.
    if (from > 0) {
        // When the cut falls exactly on a line start, one whole line is given up; without a
        // newline the entire tail is dropped.
        const std::size_t nl = text.find('\n');
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    }
    return parseIntervalLog(text);
}

} // namespace vel
