// velfw hex: what an inverter upgrade would take from a firmware file.
#include <iostream>

#include "command.h"
#include "firmware/hex_summary.h"

namespace velfw {
namespace {

constexpr const char* kName = "hex";

int runHex(const Args& args) {
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        return usageError(kName, args.empty() ? "no file given" : "one HEX file only");
    return vel::printHexSummary(args[0], std::cout, std::cerr) == 0 ? kExitOk : kExitFailed;
}

const Registrar reg({kName, "hex FILE.hex",
                     "  Reads an inverter firmware file (Intel HEX) as an upgrade would and\n"
                     "  prints the image's begin and end PC addresses, its block count and\n"
                     "  checksum, and the number of records that could not be read. Exit 1\n"
                     "  for a file that cannot be read or must not be sent (bad records, an\n"
                     "  image that does not start at 0x1000).\n",
                     runHex});

} // namespace
} // namespace velfw
