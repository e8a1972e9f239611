// The S-record download: "S2" records collected into 128-byte windows (BlockWindow), each
// window sent to the station as one s-blok or n-blok telegram with up to three attempts.
#include <string>

#include "common/Error.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "engine/Prikazy.h"
#include "engine/SRecord.h"

namespace {

constexpr int kBlockAttempts = 3;
constexpr std::size_t kMinAck = 7, kMaxAck = 10;

}  // namespace

void TPrikaz::LoadSRecord(std::string_view line) {
    zv::S2Record record;
    zv::ParseS2Record(line, record);  // a record that fails its checks stores nothing
    if (FRunningFile && !FRunningFile->FAnnounced) {
        FRunningFile->FAnnounced = true;
        if (FImageFileLoaded) FImageFileLoaded(FRunningFile->FText);
    }
    std::int32_t address = record.address;
    for (int i = 0; i < record.count; ++i) PutByte(address++, record.data[static_cast<std::size_t>(i)]);
    if (FCollectImage) FImage.Add(record.address, record.data.data(), static_cast<std::size_t>(record.count));
}

TPrikaz::RunningFile::RunningFile(TPrikaz& worker, std::string_view text)
    : FWorker(worker), FText(text), FOuter(worker.FRunningFile) {
    FWorker.FRunningFile = this;
}

TPrikaz::RunningFile::~RunningFile() { FWorker.FRunningFile = FOuter; }

void TPrikaz::PutByte(std::int32_t address, std::uint8_t byte) { FBlock.Put(address, byte); }
void TPrikaz::SendBlock() { FBlock.Send(); }
void TPrikaz::FlushBlock() { FBlock.Send(); }
void TPrikaz::DropBlock() { FBlock.Drop(); }

void TPrikaz::SendPayload(const zv::BlockPayload& payload) {
    const bool s = payload.form == zv::BlockForm::S;
    const std::string where = zv::Hex(static_cast<std::uint32_t>(FBlock.FBase + payload.first), 6);
    // The block's lines are reported quietly: waking the reader between a reply and the
    // next block would hold every block back by a thread wake-up.
    ReportQuietly((s ? zv::msg::OdesilaSeSBlok : zv::msg::OdesilaSeNBlok) + where);

    // Every attempt awaits and judges a reply, whatever the last text command was.
    FPort.FReplyCount = 0;
    FNoReply = false;
    bool accepted = false;
    for (int attempt = 1; attempt <= kBlockAttempts && !accepted; ++attempt) {
        if (attempt > 1) ReportQuietly((s ? zv::msg::OpakujeSeSBlok : zv::msg::OpakujeSeNBlok) + where);
        accepted = Exchange(payload.bytes.data(), static_cast<std::int32_t>(payload.size));
    }
    if (!accepted) throw zv::Error(FPort.FReplyCount == 0 ? zv::msg::BezOdezvy : zv::msg::NeocekavanyTelegram);

    ReportQuietly(zv::msg::Odezva + FResponse);
    if (FResponse.size() < kMinAck || FResponse.size() > kMaxAck || FResponse.find('*') == std::string::npos)
        throw zv::Error(zv::msg::NespravnaOdpoved);
    FBytesAcknowledged.fetch_add(static_cast<std::uint64_t>(FBlock.Present()), std::memory_order_relaxed);
}
