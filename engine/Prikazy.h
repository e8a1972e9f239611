#pragma once
// TPrikaz, the worker: its thread runs one job at a time (one script line or one script
// file), talks to the station through the serial port and reports what it does.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/SystemFile.h"
#include "engine/BlockWindow.h"
#include "engine/LinkAccess.h"
#include "engine/Verify.h"
#include "link/Tsigs.h"

// The report queue from the worker to the front end: lines are never merged, dropped or
// reordered.
class TReportList {
public:
    void Add(std::string line);
    // Queues the line without waking a waiter of WaitForActivity: for lines the worker
    // reports just before a request goes out, so that waking the reader does not hold
    // the request back. WakeReader, Add or Notify wakes it later.
    void AddQuietly(std::string line);
    // Wakes the waiters if lines were queued quietly since the last wake.
    void WakeReader();
    // Holds the lock while `take` is called for every waiting line in order; each line is
    // removed after it was taken, also when `take` raises.
    void Drain(const std::function<void(std::string&&)>& take);
    std::size_t Count() const;
    // Wakes waiters of WaitForActivity (a job ended, or the worker is shutting down).
    void Notify();
    // Returns when lines are waiting, Notify was called, or timeoutMs (-1: no limit) passed.
    // A Notify stays pending until a wait returns, so one given just before the wait counts.
    void WaitForActivity(int timeoutMs);

private:
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    std::deque<std::string> FLines;
    std::uint64_t FNotifications = 0;
    bool FUnwoken = false;
};

// A job's stop request: the flag the job looks at before each attempt and line, and a
// cancel that ends a wait for a file another process holds at once. Set from any thread.
class TStopRequest {
public:
    TStopRequest& operator=(bool on) {
        std::lock_guard lock(FMutex);  // the flag and the cancel change together
        FOn = on;
        if (on)
            FCancel.Raise();
        else
            FCancel.Lower();
        return *this;
    }
    operator bool() const { return FOn.load(); }  // read as the flag it was
    bool load() const { return FOn.load(); }
    const zv::sys::WaitCancel& Cancel() const { return FCancel; }

private:
    std::mutex FMutex;
    std::atomic<bool> FOn{false};
    zv::sys::WaitCancel FCancel;
};

class TPrikaz {
public:
    TPrikaz(Tsiocom& port, TLinkAccess& link);
    ~TPrikaz();  // orderly: stop request, termination, FStartEvent, join
    TPrikaz(const TPrikaz&) = delete;
    TPrikaz& operator=(const TPrikaz&) = delete;

    void StartLine(const std::string& line);
    void StartFile(const std::string& file);
    // Stops the job at once, from any thread: a wait for a reply ends there and the job
    // ends as stopped ("Zastaven."), where FStop alone takes effect before the next
    // attempt. Like FStop, it holds until the next job starts.
    void Abort() {
        FStop = true;
        FPort.Abort();
    }
    void Report(std::string text);
    // For a line reported on the way to a request: the reader is woken once the request
    // has gone out (or by the next Report or the end of the job).
    void ReportQuietly(std::string text);

    TReportList FReports;
    std::atomic<std::int32_t> FLinesTotal{0};
    std::atomic<std::int32_t> FLinesDone{0};
    TStopRequest FStop;
    std::atomic<bool> FBusy{false};
    // Data bytes of download blocks the station has acknowledged, over the worker's life;
    // the front ends show a rate from it.
    std::atomic<std::uint64_t> FBytesAcknowledged{0};
    std::string FLine;
    std::string FFile;
    bool FFileJob = false;  // started by StartFile, even with an empty name
    std::string FError;     // read by the front end only while FBusy is false; at most 64 KiB
    std::string FResponse;  // the last accepted reply text
    // Per job, for the batch front end's record: the serial number the job's last "@SSN"
    // wrote into the controller (CP1250), empty when none did; read while FBusy is false.
    std::string FSerialNumber;
    // Called on the worker thread with the whole text of a script file when its first S2
    // data record loads, once per run of the file; it must not raise.
    std::function<void(std::string_view fileText)> FImageFileLoaded;
    // Read back what a job downloaded at its end; a front end's switch, taken when a job
    // starts.
    std::atomic<bool> FVerify{false};
    // Per job: how its read-back ended; read while FBusy is false. Failed only where the
    // read-back itself failed, not where the job failed or was stopped before or during it.
    enum class Verdict { None, Passed, Failed };
    Verdict FVerified = Verdict::None;

    // Script language, on the worker thread (public for the tests that drive it directly).
    void ExecuteLine(std::string_view line);
    void ExecuteFile(const std::string& name);
    bool Exchange(const std::uint8_t* data, std::int32_t n);
    void LoadSRecord(std::string_view line);
    void PutByte(std::int32_t address, std::uint8_t byte);
    void SendBlock();
    // Sends the pending block at the end of a download; drops it after a failed job.
    void FlushBlock();
    void DropBlock();
    // Reads back every byte of FImage that went out in a block and compares it; raises at
    // the first difference.
    void VerifyImage();

    // Block-download state: the pending window, sent through SendPayload.
    zv::BlockWindow FBlock;
    bool FNoReply = false;
    // The bytes the job's records set, kept while the job verifies (FCollectImage).
    zv::ImageRuns FImage;
    bool FCollectImage = false;

private:
    void Start(bool fileJob, const std::string& line, const std::string& file);
    void Execute();
    void RunFile(const std::string& name, int depth);
    // Puts a failure in front of FError, within its bound; ClearError starts it afresh.
    void AddError(std::string_view entry);
    void ClearError();
    void SendPayload(const zv::BlockPayload& payload);
    void BinGet(std::int32_t address, std::int32_t count, const std::string& file);
    void BinPut(std::int32_t address, const std::string& file);
    // The whole "@binget" / "@binput" script line: parse it, then BinGet / BinPut.
    void BinGetLine(std::string_view line);
    void BinPutLine(std::string_view line);
    void Speed(std::string_view line);
    void Srtc();
    void Ssn(std::string_view line);

    // The script file whose lines run now, for FImageFileLoaded: set by RunFile for its
    // run, the including file's restored after it.
    struct RunningFile {
        RunningFile(TPrikaz& worker, std::string_view text);
        ~RunningFile();
        RunningFile(const RunningFile&) = delete;
        RunningFile& operator=(const RunningFile&) = delete;
        TPrikaz& FWorker;
        std::string_view FText;
        RunningFile* FOuter;
        bool FAnnounced = false;
    };
    RunningFile* FRunningFile = nullptr;

    Tsiocom& FPort;
    TLinkAccess& FLink;
    TSAutoEvent FStartEvent;
    std::atomic<bool> FTerminated{false};
    int FFileDepth = 0;
    std::vector<std::size_t> FErrorEntries;  // the sizes of FError's entries, newest first
    std::thread FThread;                     // last: started after every member exists
};
