/*
 * Drives one open document through the filter's routine table and finds where its sections end.
 * The constructor sets up the instance, the stream and then the recording host; ReadAll opens the
 * document and alternates Section with ReadSection until the document break or the read limit.
 * Section ends are taken from the calls the host has recorded, not from StreamRead's result, so
 * the host's log must not be cleared during a read.
 */
#include "kit/session.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"

namespace fw3::kit {

Session::Session(std::vector<uint8_t> bytes, const FilterApi &filter) : api(filter), file(std::move(bytes)) {
    proc = api.AllocProc();
    api.LocalUp(file.host(), &stream, proc);
    host.Install(proc, api);
}

Session::~Session() {
    HostFile *back = nullptr;
    if (stream != nullptr) api.LocalDown(stream, &back);
    api.FreeProc(proc);
}

int32_t Session::Open() {
    openResult = api.StreamOpen(stream, 0, 0, &info, proc);
    return openResult;
}

uint16_t Session::Section() { return api.StreamSection(stream, proc); }

uint16_t Session::Read() {
    ++reads;
    return api.StreamRead(stream, proc);
}

uint16_t Session::ReadSection(int maxReads) {
    for (int i = 0; i < maxReads; ++i) {
        // Breaks recorded before this read belong to earlier sections and must not end this one.
        size_t before = host.calls().size();
        Read();
        uint16_t kind = 0;
        for (size_t k = before; k < host.calls().size(); ++k) {
            const Call &c = host.calls()[k];
            if (c.routine == kOutBreak && (c.args[0] == kBreakSection || c.args[0] == kBreakDocument))
                kind = static_cast<uint16_t>(c.args[0]);
        }
        if (kind != 0) return kind;
    }
    return 0;
}

bool Session::ReadAll(int maxReads) {
    if (Open() != 0) return true;
    int start = reads;
    for (;;) {
        Section();
        // The limit covers this call of ReadAll: with maxReads 10 and 4 reads since start, the
        // next section may use 6.
        int left = maxReads - (reads - start);
        if (left <= 0) return false;
        uint16_t kind = ReadSection(left);
        if (kind == kBreakDocument) return true;
        if (kind == 0) return false;
    }
}

FilterProc *Session::Internal() {
    proc->stream = stream;
    return proc;
}

std::string DocumentTrace(const std::vector<uint8_t> &bytes, const FilterApi &api) {
    Session s(bytes, api);
    bool ended = s.ReadAll();
    std::string out = s.trace();
    if (!ended) out += "read limit reached\n";
    return out;
}

}  // namespace fw3::kit
