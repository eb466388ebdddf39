// The automatic updater of radio firmware: once a second it picks the
// strongest radio whose version is not above the configured one, updates
// it, and cancels and restarts a transfer that stalls or is refused.
#include <string>
#include <vector>

#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "firmware/ebl_update.h"
#include "pan/zigbee_nodes.h"

namespace vel {

void EblUpdate::setRun(bool on) {
    run_ = on;
    // Clicking "Run" starts a fresh round: radios given up earlier get
    // another chance.
    auto_.doneCount = 0;
    failed_.clear();
    view_.doneCount(0);
    if (!on)
        auto_.state = Auto_EBL_Control::State::Idle;
}

std::vector<std::string> EblUpdate::report() {
    std::vector<std::string> lines;
    if (!nodes_)
        return lines;
    nodes_->selectUpdateCandidates();
    const TZigbeeETRX* first = nullptr;
    int count = 0;
    for (const TZigbeeETRX* n : nodes_->updateCandidates()) {
        if (failed_.count(n->mac.value()))
            continue;
        if (!first)
            first = n;
        ++count;
        lines.push_back(strf("Serial: %u Ver:%u RSS:%d", unsigned(n->mac.serial),
                             unsigned(n->versionNumber), int(n->linkQuality)));
    }
    lines.push_back(strf("Update: size=%d", count));
    if (first)
        lines.push_back(strf("Target Serial: %u", unsigned(first->mac.serial)));
    return lines;
}

bool EblUpdate::autoActive() const {
    return run_ && auto_.eui != 0 && ebl::sameRadio(auto_.eui, target_);
}

uint64_t EblUpdate::nextCandidate() {
    if (!nodes_)
        return 0;
    nodes_->selectUpdateCandidates();
    for (const TZigbeeETRX* n : nodes_->updateCandidates())
        if (!failed_.count(n->mac.value()))
            return n->mac.value();
    return 0;
}

void EblUpdate::autoStart(uint64_t eui, const char* label, uint64_t nowMs) {
    auto_.eui = eui;
    const std::string line =
        std::string(label) + serialText(eui) + " " + dateTimeStamp(dayFirstDates());
    view_.runLine(line);
    say(line);
    if (!start(nowMs)) {
        // No image to send: this radio is not tried again this round.
        failed_.insert(eui);
        auto_.state = Auto_EBL_Control::State::Idle;
    }
}

void EblUpdate::autoTick(uint64_t nowMs) {
    using S = Auto_EBL_Control::State;
    const std::string tag = filePrefix(__FILE__, __LINE__);
    if (auto_.state == S::Idle) {
        const uint64_t next = nextCandidate();
        if (next == 0)
            auto_.eui = 0;
        else if (!ebl::sameRadio(next, auto_.eui))
            autoStart(next, "[TARGET UPDATE] Serial: ", nowMs);
        return;
    }
    ++auto_.count;
    const std::string sn = serialText(auto_.eui);
    switch (auto_.state) {
    case S::Started:
    case S::Acknowledged:
        if (auto_.count >= Auto_EBL_Control::kStallSeconds) {
            say(strf("state=%d ", int(auto_.state)) + sn + " " + tag);
            auto_.state = S::CancelDue;
        }
        break;
    case S::NakReceived:
        say("NAK  " + sn + " " + tag);
        auto_.state = S::CancelDue;
        auto_.count = 0;
        break;
    case S::CancelDue:
        cancel();
        auto_.state = S::WaitingAfterCancel;
        auto_.count = 0;
        break;
    case S::WaitingAfterCancel:
        if (auto_.count < Auto_EBL_Control::kCancelWaitSeconds)
            break;
        if (auto_.tries < Auto_EBL_Control::kMaxTries) {
            say("NAK-2 " + sn + strf(" Trys:%d ", auto_.tries) + tag);
            if (!start(nowMs)) {
                failed_.insert(auto_.eui);
                auto_.state = S::Idle;
            }
        } else {
            say("ABORT: " + sn + " " + tag);
            view_.runLine("ABORT: " + sn);
            // Given up until "Run" is clicked again; otherwise the same
            // radio would be picked again for ever.
            failed_.insert(auto_.eui);
            auto_.state = S::Idle;
        }
        break;
    case S::Done:
        if (auto_.count >= Auto_EBL_Control::kDoneWaitSeconds) {
            const int done = auto_.doneCount;
            auto_.clear();
            auto_.doneCount = done;
            if (const uint64_t next = nextCandidate())
                autoStart(next, "[NEXT] Serial: ", nowMs);
        }
        break;
    case S::Idle:
        break;
    }
}

} // namespace vel
