// Every firmware file reader (inverter HEX, radio EBL, USB radio XModem)
// takes a regular file only: a folder or a FIFO is refused at once with what
// it is (a FIFO is never waited on, which would freeze the window or hang
// velfw), and an empty image is refused before anything could be sent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/options.h"
#include "firmware/ebl_file.h"
#include "firmware/pic24_hex.h"
#include "firmware/xmodem.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

using namespace std::chrono_literals;

struct Read {
    bool accepted = false;
    std::string said;
};

struct Reader {
    const char* name;
    std::function<Read(const std::string&)> read;
};

const Reader kReaders[] = {
    {"hex",
     [](const std::string& path) {
         std::ostringstream said;
         TPic24HexFile hex;
         const bool ok = hex.compile(path, &said, false) == 0 && hex.fileSize() != 0;
         return Read{ok, said.str()};
     }},
    {"ebl",
     [](const std::string& path) {
         std::string said;
         EBL_FileBlock f;
         const int r = f.load(
             path, [&](std::string_view t) { said += std::string(t) + "\n"; }, 0);
         return Read{r == EBL_FileBlock::kLoaded, said};
     }},
    {"xmodem",
     [](const std::string& path) {
         std::string said;
         const auto data = readXModemFile(path, [&](const std::string& t) { said += t + "\n"; });
         return Read{data.has_value(), said};
     }},
};

// Runs the read on a thread; a reader stuck on the FIFO is let go by a
// writer opening it, and the case fails instead of hanging the test.
Read readWithin(const Reader& reader, const std::string& path) {
    auto result = std::async(std::launch::async, reader.read, path);
    if (result.wait_for(10s) == std::future_status::ready)
        return result.get();
    const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0)
        ::close(w);
    ADD_FAILURE() << reader.name << " waited on " << path;
    return result.get();
}

TEST(ImageFiles, OnlyRegularNonEmptyFilesAreRead) {
    test::ScratchLogs logs(options(), "files_");
    const std::string folder = (logs.folder() / "a folder").string();
    const std::string fifo = (logs.folder() / "image.fifo").string();
    const std::string empty = (logs.folder() / "empty.img").string();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    test::writeFile(empty, "");

    const struct {
        const char* path;
        const char* said;
    } cases[] = {
        {folder.c_str(), "It is a folder, not a file."},
        {fifo.c_str(), "It is a FIFO, not a file."},
        {empty.c_str(), "empty"},
    };
    for (const Reader& reader : kReaders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(reader.name) + " " + c.path);
            const Read r = readWithin(reader, c.path);
            EXPECT_FALSE(r.accepted);
            EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
            if (c.path == folder.c_str()) { // a size is no answer for a folder
                EXPECT_EQ(r.said.find("bytes"), std::string::npos) << r.said;
            }
        }
    }
}

} // namespace
} // namespace vel
