// The worker: its thread, the report queue, job start and the job body with its closing lines.
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "common/Clock.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "engine/JobErrors.h"
#include "engine/Prikazy.h"

namespace {

std::string DateAndTime() {
    const std::tm now = zv::LocalNow();
    return zv::LocaleToCp1250(zv::ShortDate(now)) + " " + zv::LocaleToCp1250(zv::LongTime(now));
}

}  // namespace

// ---- TReportList ----

void TReportList::Add(std::string line) {
    {
        std::lock_guard lock(FMutex);
        FLines.push_back(std::move(line));
        FUnwoken = false;
    }
    FCond.notify_all();
}

void TReportList::AddQuietly(std::string line) {
    std::lock_guard lock(FMutex);
    FLines.push_back(std::move(line));
    FUnwoken = true;
}

void TReportList::WakeReader() {
    {
        std::lock_guard lock(FMutex);
        if (!FUnwoken) return;
        FUnwoken = false;
    }
    FCond.notify_all();
}

void TReportList::Drain(const std::function<void(std::string&&)>& take) {
    std::lock_guard lock(FMutex);
    while (!FLines.empty()) {
        std::string line = std::move(FLines.front());
        FLines.pop_front();
        take(std::move(line));
    }
}

std::size_t TReportList::Count() const {
    std::lock_guard lock(FMutex);
    return FLines.size();
}

void TReportList::Notify() {
    {
        std::lock_guard lock(FMutex);
        ++FNotifications;
        FUnwoken = false;
    }
    FCond.notify_all();
}

// A notification stays pending until a wait consumes it, so one given between the
// waiter's last look at the worker and its next wait is not lost.
void TReportList::WaitForActivity(int timeoutMs) {
    std::unique_lock lock(FMutex);
    const auto ready = [this] { return !FLines.empty() || FNotifications != 0; };
    if (timeoutMs < 0)
        FCond.wait(lock, ready);
    else
        FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    FNotifications = 0;
}

// ---- TPrikaz: life and jobs ----

TPrikaz::TPrikaz(Tsiocom& port, TLinkAccess& link)
    : FBlock([this](const zv::BlockPayload& payload) { SendPayload(payload); },
             [this](std::int32_t base) { Report(zv::msg::BlokSeNeodesila(static_cast<std::uint32_t>(base))); }),
      FPort(port),
      FLink(link) {
    FThread = std::thread([this] { Execute(); });
}

TPrikaz::~TPrikaz() {
    FStop = true;  // a job under way ends at its next attempt or line
    FTerminated = true;
    FStartEvent.Set();
    if (FThread.joinable()) FThread.join();
    FReports.Notify();
}

void TPrikaz::StartLine(const std::string& line) { Start(false, line, {}); }
void TPrikaz::StartFile(const std::string& file) { Start(true, {}, file); }

void TPrikaz::Start(bool fileJob, const std::string& line, const std::string& file) {
    FBusy = true;
    FFileJob = fileJob;
    FLine = line;
    FFile = file;
    FStop = false;
    FPort.ClearAbort();
    FLinesTotal = 0;
    FLinesDone = 0;
    FStartEvent.Set();
}

void TPrikaz::Report(std::string text) { FReports.Add(std::move(text)); }
void TPrikaz::ReportQuietly(std::string text) { FReports.AddQuietly(std::move(text)); }

void TPrikaz::AddError(std::string_view entry) { zv::AddErrorEntry(FError, FErrorEntries, entry); }

void TPrikaz::ClearError() {
    FError.clear();
    FErrorEntries.clear();
}

void TPrikaz::Execute() {
    while (!FTerminated) {
        try {
            FStartEvent.WaitFor(-1);
        } catch (const std::exception&) {
            // Without its start event the worker can never be handed a job; end the
            // thread rather than spin on a wait that fails at once.
            break;
        }
        if (FTerminated) break;

        ClearError();
        FSerialNumber.clear();
        FVerified = Verdict::None;
        FCollectImage = FVerify.load();
        const std::uint64_t acknowledgedBefore = FBytesAcknowledged.load(std::memory_order_relaxed);
        FLinesDone = 0;
        try {
            if (!FLine.empty()) {
                ExecuteLine(FLine);
                if (FResponse.find_first_of("!?") != std::string::npos) throw zv::Error(zv::msg::NegativniOdpoved);
            }
            // A file job runs its file even when the name is empty, so that "#" alone in the
            // console fails on the missing file instead of ending as done.
            if (FFileJob) ExecuteFile(FFile);
            // A download's last block is still pending: send it before the job counts as done.
            if (FError.empty()) FlushBlock();
            // Read back only once the last block went out, and only what a job downloaded.
            if (FError.empty() && FCollectImage &&
                FBytesAcknowledged.load(std::memory_order_relaxed) != acknowledgedBefore) {
                FVerified = Verdict::Failed;
                VerifyImage();
                FVerified = Verdict::Passed;
            }
        } catch (const std::exception& e) {
            AddError(e.what());
        }
        // A stopped read-back says nothing about the memory.
        if (!FError.empty() && FStop) FVerified = Verdict::None;
        FImage.Clear();
        FCollectImage = false;
        if (!FError.empty()) {
            try {
                DropBlock();
            } catch (const std::exception& e) {
                AddError(e.what());
            }
        }

        if (FError.empty()) {
            if (FFileJob) Report(zv::msg::Zpracovano + std::to_string(FLinesTotal.load()) + zv::msg::Radek);
            Report(zv::msg::Dokonceno + DateAndTime() + zv::msg::KonecUlohy);
        } else {
            Report(FError);
            Report(zv::msg::Preruseno + DateAndTime() + zv::msg::KonecUlohy);
        }
        FBusy.store(false, std::memory_order_release);
        FReports.Notify();
    }
    FReports.Notify();
}
