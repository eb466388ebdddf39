// velfw hex: what an inverter upgrade would take from a firmware file.
#include <iostream>

#include "command.h"
#include "firmware/hex_summary.h"

namespace velfw {
namespace {

// Hands the single file named on the command line to vel::printHexSummary, with stdout for the
// report and stderr for errors, and turns its zero or non-zero result into the exit code.
constexpr const char* kName = "hex";

int runHex(const Args& args) {
    // The count is tested first, so args[0] is only read when it exists. A leading dash is refused
    // because this command has no options of its own.
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        return usageError(kName, args.empty() ? "no file given" : "one HEX file only");
    return vel::printHexSummary(args[0], std::cout, std::cerr) == 0 ? kExitOk : kExitFailed;
}

const Registrar reg({kName, "hex FILE.hex",
                     "  Reads an inverter firmware file (Intel HEX) as an upgrade would and\n"
                     "  prints the image's begin and end PC addresses, its block count and\n"
                     "  checksum, the number of records that could not be read and whether\n"
                     "  its end-of-file record is there. Exit 1 for a file that cannot be read\n"
                     "  or must not be sent (empty, bad records, an image that does not start\n"
                     "  at 0x1000, no end-of-file record: the file may be cut short).\n",
                     runHex});

} // namespace
} // namespace velfw
