#include "base/inifile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

#include "base/debug.h"
#include "base/ini_key_index.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/safe_open.h"

namespace vel {
namespace {

// Lines are read in pieces of at most 1023 characters, a longer line being
// handled as several lines. The longest line this engine writes (a 512-byte
// text with its key and comment) fits in one piece, so every value written
// reads back whole; a smaller piece would cut long paths and could turn the
// rest of such a line into a section header.
constexpr int kReadChunk = 1024;
// Item lines are padded with blanks to this column before their comment.
constexpr size_t kCommentColumn = 25;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Files edited on Linux end their lines with LF alone; a value must not keep
// that LF, or "Debug = On" would silently read as no boolean at all.
void cutAtCrLf(std::string& s) {
    const size_t at = s.find_first_of("\r\n");
    if (at != std::string::npos)
        s.resize(at);
}

// Decimal number as the settings files have always been read: leading white
// space skipped, an optional sign, digits up to the first other character.
uint32_t parseNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[i] - '0'), UINT32_MAX);
    const auto u = static_cast<uint32_t>(v);
    return negative ? 0u - u : u;
}

// Integer variables are read and stored through their declared size, so an
// item narrower than 32 bits never touches the bytes behind it.
void storeU32(const IniItem& item, uint32_t v) {
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(item.size, 0)), sizeof v);
    std::memcpy(item.value, &v, n);
}

uint32_t loadU32(const IniItem& item) {
    uint32_t v = 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(item.size, 0)), sizeof v);
    std::memcpy(&v, item.value, n);
    return v;
}

} // namespace

TIniFile1::TIniFile1() : index_(std::make_unique<IniKeyIndex>()) {}
TIniFile1::~TIniFile1() = default;

void TIniFile1::onKeyValue(const char*, const char*, const char*) {}
void TIniFile1::onOtherLine(const char*, const char*) {}

int TIniFile1::load(const std::string& path, const IniItem* table) {
    table_ = table;
    // The caller may have changed its table since the last load.
    index_->reset();
    VEL_DEBUG(debug, "Loading %s", path.c_str());
    std::string why;
    int err = 0;
    platform::FilePtr f = platform::openSettingsFile(path, why, err);
    if (!f) {
        loadError_ = err;
        loadErrorText_ = why;
        // A file that does not exist yet is a first start, not an error.
        if (err != ENOENT) {
            errorLog(strf("TIniFile1::load error [%s] %s", path.c_str(), why.c_str()));
            debugLogAppend("");
        }
        VEL_DEBUG(debug, "TIniFile1::load  fopen %s error=%d %s", path.c_str(), err, why.c_str());
        return 1;
    }
    loadError_ = 0;
    loadErrorText_.clear();
    VEL_DEBUG(debug, "TIniFile1::load start of lines");
    char line[kReadChunk];
    // The size was checked at the open; a file that grows while it is read
    // still ends here.
    size_t total = 0;
    while (total <= platform::kMaxSettingsBytes && std::fgets(line, sizeof line, f.get())) {
        total += std::strlen(line);
        handleLine(line);
    }
    VEL_DEBUG(debug, "TIniFile1::load end of lines");
    return 0;
}

void TIniFile1::handleLine(char* line) {
    const char* first = line;
    while (isBlank(*first))
        ++first;
    if (*first == ';')
        return;
    // A ";" starts a comment anywhere, even inside quotes.
    if (char* semi = std::strchr(line, ';'))
        *semi = '\0';

    if (const char* open = std::strchr(line, '[')) {
        const char* start = open + 1;
        const char* close = std::strchr(start, ']');
        section_.assign(start, close ? static_cast<size_t>(close - start) : std::strlen(start));
        return;
    }

    if (const char* eq = std::strchr(line, '=')) {
        const char* k = line;
        const char* kEnd = eq;
        while (k < kEnd && isBlank(*k))
            ++k;
        while (kEnd > k && isBlank(kEnd[-1]))
            --kEnd;
        key_.assign(k, kEnd);

        const char* v = eq + 1;
        while (isBlank(*v))
            ++v;
        if (const char* quote = std::strchr(v, '"')) {
            const char* start = quote + 1;
            const char* end = std::strchr(start, '"');
            value_.assign(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
            cutAtCrLf(value_);
        } else {
            value_.assign(v);
            cutAtCrLf(value_);
            const size_t blank = value_.find_first_of(" \t");
            if (blank != std::string::npos)
                value_.resize(blank);
        }
        handleItem();
        onKeyValue(section_.c_str(), key_.c_str(), value_.c_str());
        return;
    }

    std::string other(line);
    cutAtCrLf(other);
    onOtherLine(section_.c_str(), other.c_str());
}

void TIniFile1::handleItem() {
    if (!table_)
        return;
    if (!index_->builtFor(table_))
        index_->build(table_);
    const auto* matches = index_->find(section_, key_);
    if (!matches)
        return;
    for (const IniItem* it : *matches) {
        VEL_DEBUG(debug, "str = [%s]", shown(*it, value_).c_str());
        setItem(*it);
    }
}

void TIniFile1::setItem(const IniItem& item) {
    if (!item.value)
        return;
    const char* v = value_.c_str();
    switch (item.type) {
    case kIniFlag:
        if (!::strcasecmp(v, "TRUE") || !::strcasecmp(v, "ON") || !::strcasecmp(v, "YES"))
            storeU32(item, 1);
        else if (!::strcasecmp(v, "FALSE") || !::strcasecmp(v, "OFF") || !::strcasecmp(v, "NO"))
            storeU32(item, 0);
        break;
    case kIniNumber:
        if (item.size > 1)
            storeU32(item, parseNumber(value_));
        break;
    case kIniByte:
        if (item.size > 0)
            *static_cast<uint8_t*>(item.value) = static_cast<uint8_t>(parseNumber(value_));
        break;
    case kIniText:
        // Always terminated, so a one-byte buffer holds the empty text.
        if (item.size > 0)
            copyText(static_cast<char*>(item.value), static_cast<size_t>(item.size), v);
        break;
    case kIniLong:
        if (item.size > 3)
            storeU32(item, parseNumber(value_));
        break;
    default: // floats and doubles are never read back
        break;
    }
}

void TIniFile1::appendValue(std::string& out, const IniItem& item) const {
    if (!item.value)
        return;
    char number[16];
    switch (item.type) {
    case kIniFlag:
        out += loadU32(item) ? "On" : "Off";
        return;
    case kIniNumber:
    case kIniLong:
        out.append(number, std::to_chars(number, number + sizeof number, loadU32(item)).ptr);
        return;
    case kIniByte: {
        const int v = item.size > 0 ? *static_cast<const int8_t*>(item.value) : 0;
        out.append(number, std::to_chars(number, number + sizeof number, v).ptr);
        return;
    }
    case kIniText: {
        const auto* text = static_cast<const char*>(item.value);
        out += '"';
        out.append(text, ::strnlen(text, static_cast<size_t>(std::max(item.size, 0))));
        out += '"';
        return;
    }
    case kIniFloat:
        out += "Float ???";
        return;
    case kIniDouble:
        out += "Double ???";
        return;
    default:
        return;
    }
}

std::string TIniFile1::shown(const IniItem& item, const std::string& text) const {
    const bool secret = std::find(hidden_.begin(), hidden_.end(), item.value) != hidden_.end();
    return secret ? std::string("(hidden)") : text;
}

void TIniFile1::write2(std::string& out, const IniItem& item) {
    // Appends in place: a 10,000-inverter Inverters.ini has 80,000 items,
    // written from the main loop.
    const char* section = item.section ? item.section : "";
    if (::strcasecmp(section, previousSection_.c_str()) != 0) {
        if (!previousSection_.empty())
            out += "\r\n";
        out += '[';
        out += section;
        out += "]\r\n";
        previousSection_ = section;
    }
    const std::size_t lineStart = out.size();
    out += item.key ? item.key : "";
    out += " = ";
    const std::size_t valueStart = out.size();
    appendValue(out, item);
    if (item.type == kIniText)
        VEL_DEBUG(debug, "%s", shown(item, out.substr(valueStart)).c_str());
    const std::size_t lineLength = out.size() - lineStart;
    if (lineLength < kCommentColumn)
        out.append(kCommentColumn - lineLength, ' ');
    else
        VEL_DEBUG(debug, "size=%zu %s", lineLength, shown(item, out.substr(lineStart)).c_str());
    out += " ; ";
    out += item.comment ? item.comment : "";
    out += "\r\n";
}

std::string TIniFile1::text(const IniItem* table) {
    table_ = table;
    previousSection_.clear();
    std::string text;
    text.reserve(lastWritten_.size());
    for (const IniItem* it = table; it && it->type != 0; ++it)
        write2(text, *it);
    return text;
}

int TIniFile1::writeIfChanged(const std::string& path, const IniItem* table, bool& written) {
    written = false;
    const std::string now = text(table);
    if (now == lastWritten_)
        return 0;
    written = true;
    return writeText(path, now);
}

int TIniFile1::write(const std::string& path, const IniItem* table) {
    return writeText(path, text(table));
}

int TIniFile1::writeText(const std::string& path, const std::string& text) {
    std::string why;
    if (!platform::writeFileSafely(path, text, secretFile, why)) {
        const std::string msg =
            strf("TIniFile1::write open error  [%s] %s", path.c_str(), why.c_str());
        VEL_DEBUG(debug, "%s", msg.c_str());
        errorLog(msg);
        return 1;
    }
    lastWritten_ = text;
    if (!platform::fileExists(path)) {
        VEL_DEBUG(true, "Error file not create %s", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace vel
