#include "filter_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "fw3host/errors.h"

namespace fw3::host {
namespace {

// A file that could not be read is reported as such, before anything the
// filter made of the bytes it did not get.
void CheckRead(const InputFile &input) {
    if (input.state().failure != 0) throw Error(Error::Kind::kInput, input.FailureMessage());
}

}  // namespace

FilterRun::FilterRun(const FilterRoutines &routines, InputFile &input, const SessionLimits &limits,
                     SessionStats &stats)
    : r_(routines), input_(input), limits_(limits), stats_(stats), t_(limits, stats, input.state(), input.size()) {
    input_.ClearOnEnd(t_.ShortWayEnd());
    slot_ = std::make_unique<SlotHold>(&t_);
}

DocumentInfo FilterRun::Open() {
    Release();
    proc_ = r_.AllocProc();
    if (proc_ == nullptr) throw Error(Error::Kind::kLoad, "the filter could not allocate an instance");
    r_.LocalUp(input_.hostFile(), &stream_, proc_);
    if (stream_ == nullptr) throw Error(Error::Kind::kLoad, "the filter could not create its stream");
    InstallCallbacks(r_, proc_);
    r_.SetUser(slot_->user1(), slot_->user2(), proc_);

    VwFileInfo info{};
    const int32_t opened = r_.StreamOpen(stream_, 0, 0, &info, proc_);
    if (opened == VW_STREAM_OPEN_NO_FRAME) {
        CheckRead(input_);
        throw Error(Error::Kind::kNoContent, "no Framework III content found");
    }
    Check();
    if (opened != 0) Damaged("the filter could not open it (" + std::to_string(opened) + ")");
    DocumentInfo doc;
    doc.fileSize = input_.size();
    doc.typeCode = info.typeCode;
    doc.version = info.version;
    doc.formatName.assign(info.name, strnlen(info.name, sizeof info.name));
    while (!doc.formatName.empty() && doc.formatName.back() == ' ') doc.formatName.pop_back();
    return doc;
}

void FilterRun::TakeAnnouncement() {
    t_.TakeAnnouncement();
    if (t_.SectionCount() > limits_.sectionsBase + input_.size() / 16) Damaged("more sections than the file can hold");
}

bool FilterRun::Read() {
    t_.ClearBreaks();
    const uint64_t before = stats_.outputCalls;
    r_.StreamRead(stream_, proc_);
    ++stats_.reads;
    Check();
    idle_ = stats_.outputCalls == before ? idle_ + 1 : 0;
    if (idle_ > limits_.idleReads) Damaged("it never reports its end");
    return !t_.DocumentEnd();
}

void FilterRun::ReadRecord(uint32_t position) {
    r_.StreamReadRecord(stream_, position, proc_);
    Check();
}

FilterPlace FilterRun::Remember() const {
    FilterPlace p;
    r_.StreamTell(stream_, proc_);
    r_.GetData(p.streamData.data(), proc_);
    r_.GetSectionData(p.sectionData.data(), proc_);
    return p;
}

void FilterRun::Return(const FilterPlace &place) {
    input_.ForgetEnd();
    r_.SetData(place.streamData.data(), proc_);
    r_.SetSectionData(place.sectionData.data(), proc_);
    const uint16_t status = r_.StreamSeek(stream_, proc_);
    Check();
    if (status != 0) Damaged("the filter could not return to a remembered place");
}

void FilterRun::Release() {
    if (stream_ != nullptr) {
        HostFile *file = nullptr;
        r_.LocalDown(stream_, &file);
        stream_ = nullptr;
    }
    if (proc_ != nullptr) r_.FreeProc(proc_);
    proc_ = nullptr;
}

// A sink that threw, a file that could not be read, tables too large,
// damage the translator saw, a reach past the file's end.
// The place is the one the translator noted when it saw damage, or else
// where the file is being read.
void FilterRun::Damaged(const std::string &why) const {
    const uint64_t at = std::min(input_.state().position, input_.size());
    throw Error(Damage{why, t_.FoundDamage() ? t_.FoundDamage()->offset : at});
}

void FilterRun::Check() {
    t_.Sync();
    if (t_.SinkFailed()) std::rethrow_exception(t_.SinkError());
    CheckRead(input_);
    if (!t_.TooLarge().empty()) throw Error(Error::Kind::kTooLarge, t_.TooLarge());
    if (t_.FoundDamage()) throw Error(*t_.FoundDamage());
    if (limits_.refuseBeyondEnd && input_.state().beyondEnd)
        Damaged("it refers to data beyond the end of the file (truncated?)");
}

// A Framework III file is made of whole 16-byte units. When the walk ran
// into the end of a file that ends in a part of one, and that part is not
// padding (DOS end-of-file marks, zeros), the last block was cut and the
// walk took the cut for the document's end.
void FilterRun::CheckCutEnd() {
    constexpr uint32_t kUnit = 16;
    const auto tail = static_cast<uint32_t>(input_.size() % kUnit);
    if (tail == 0 || !input_.state().endReached || input_.size() > UINT32_MAX) return;
    uint8_t bytes[kUnit] = {};
    uint32_t count = 0;
    HostFile *file = input_.hostFile();
    if (file->Seek(file, 0, static_cast<uint32_t>(input_.size() - tail)) != 0 ||
        file->Read(file, bytes, tail, &count) != 0) {
        CheckRead(input_);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (bytes[i] != 0x1A && bytes[i] != 0) Damaged("the file ends inside a block (truncated?)");
}

}  // namespace fw3::host
