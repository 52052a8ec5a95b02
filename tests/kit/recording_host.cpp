#include "kit/recording_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kit/trace.h"

namespace fw3::kit {
namespace {

// The hosts alive, oldest first.
std::vector<RecordingHost *> &Hosts() {
    static std::vector<RecordingHost *> hosts;
    return hosts;
}
uint32_t g_nextId = 1;

template <typename Record>
std::vector<uint8_t> Copy(const Record *r) {
    if (r == nullptr) return {};
    std::vector<uint8_t> out(sizeof(Record));
    std::memcpy(out.data(), r, sizeof(Record));
    return out;
}

std::vector<uint8_t> CopyText(const char *text, size_t limit) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text != nullptr && i < limit && text[i] != 0; ++i) out.push_back(static_cast<uint8_t>(text[i]));
    return out;
}

void Rec(int routine, const TraceLine &line, uint32_t u1, uint32_t u2, std::vector<uint8_t> data = {}) {
    RecordingHost::Find(u1, u2).Record(routine, line, u1, u2, std::move(data));
}

// ---- The recording routines, one per routine type the filter calls ----

int32_t FW3_CALL RecChar(uint16_t ch, uint32_t u1, uint32_t u2) {
    Rec(kOutChar, TraceLine("OutChar").Char(ch), u1, u2);
    return 0;
}
int32_t FW3_CALL RecCharEx(uint16_t ch, uint16_t kind, uint32_t u1, uint32_t u2) {
    Rec(kOutCharEx, TraceLine("OutCharEx").Char(ch).Num(kind), u1, u2);
    return 0;
}
int32_t FW3_CALL RecSpecial(uint16_t kind, uint16_t subKind, uint32_t u1, uint32_t u2) {
    Rec(kOutSpecial, TraceLine("OutSpecial").Num(kind).Num(subKind), u1, u2);
    return 0;
}
int32_t FW3_CALL RecCharAttr(uint16_t attribute, uint16_t on, uint32_t u1, uint32_t u2) {
    Rec(kOutCharAttr, TraceLine("OutCharAttr").Num(attribute).Num(on), u1, u2);
    return 0;
}
int32_t FW3_CALL RecParaAlign(uint16_t alignment, uint32_t u1, uint32_t u2) {
    Rec(kOutParaAlign, TraceLine("OutParaAlign").Num(alignment), u1, u2);
    return 0;
}
int32_t FW3_CALL RecParaIndents(int32_t left, int32_t right, int32_t first, uint32_t u1, uint32_t u2) {
    Rec(kOutParaIndents, TraceLine("OutParaIndents").Num(left).Num(right).Num(first), u1, u2);
    return 0;
}
int32_t FW3_CALL RecTabsBegin(uint32_t u1, uint32_t u2) {
    Rec(kOutTabsBegin, TraceLine("OutTabsBegin"), u1, u2);
    return 0;
}
int32_t FW3_CALL RecTabsEnd(uint32_t u1, uint32_t u2) {
    Rec(kOutTabsEnd, TraceLine("OutTabsEnd"), u1, u2);
    return 0;
}
int32_t FW3_CALL RecTabStop(const TabStopRecord *stop, uint32_t u1, uint32_t u2) {
    Rec(kOutTabStop, TraceLine("OutTabStop").Num(stop->kind).Num(stop->leader).Num(stop->position), u1, u2,
        Copy(stop));
    return 0;
}
int32_t FW3_CALL RecMargins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
    Rec(kOutMargins, TraceLine("OutMargins").Num(left).Num(right), u1, u2);
    return 0;
}
int32_t FW3_CALL RecBreak(uint16_t kind, uint32_t value, uint32_t u1, uint32_t u2) {
    RecordingHost &host = RecordingHost::Find(u1, u2);
    int32_t answer = host.BreakAnswer(kind, value);
    host.Record(kOutBreak, TraceLine("OutBreak").Num(kind).Num(value).Answer(answer), u1, u2, {}, answer);
    return answer;
}
int32_t FW3_CALL RecCellEmpty(const CellEmptyRecord *cell, uint32_t u1, uint32_t u2) {
    Rec(kOutCellEmpty, TraceLine("OutCellEmpty").Num(cell->size).Num(cell->code), u1, u2, Copy(cell));
    return 0;
}
int32_t FW3_CALL RecCellText(const CellTextRecord *cell, uint16_t length, const char *text, uint16_t, uint32_t u1,
                             uint32_t u2) {
    TraceLine line("OutCellText");
    line.Num(cell->size).Num(cell->alignment).Num(cell->attributes).Num(length).Text(text, length);
    std::vector<uint8_t> data = Copy(cell);
    std::vector<uint8_t> shown = CopyText(text, length);
    data.insert(data.end(), shown.begin(), shown.end());
    Rec(kOutCellText, line, u1, u2, std::move(data));
    return 0;
}
int32_t FW3_CALL RecFieldEmpty(uint16_t reserved, uint32_t u1, uint32_t u2) {
    Rec(kOutFieldEmpty, TraceLine("OutFieldEmpty").Num(reserved), u1, u2);
    return 0;
}
int32_t FW3_CALL RecFieldText(const char *text, uint16_t length, uint16_t reserved, uint32_t u1, uint32_t u2) {
    Rec(kOutFieldText, TraceLine("OutFieldText").Text(text, length).Num(length).Num(reserved), u1, u2,
        CopyText(text, length));
    return 0;
}
int32_t FW3_CALL RecColumnsBegin(uint32_t u1, uint32_t u2) {
    Rec(kOutColumnsBegin, TraceLine("OutColumnsBegin"), u1, u2);
    return 0;
}
int32_t FW3_CALL RecFieldsBegin(uint32_t u1, uint32_t u2) {
    Rec(kOutFieldsBegin, TraceLine("OutFieldsBegin"), u1, u2);
    return 0;
}
int32_t FW3_CALL RecColumnInfo(const ColumnInfoRecord *c, uint32_t u1, uint32_t u2) {
    Rec(kOutColumnInfo, TraceLine("OutColumnInfo").Num(c->size).Num(c->width).Text(c->name, sizeof c->name), u1, u2,
        Copy(c));
    return 0;
}
int32_t FW3_CALL RecFieldInfo(const FieldInfoRecord *f, uint32_t u1, uint32_t u2) {
    TraceLine line("OutFieldInfo");
    line.Num(f->size).Num(f->width).Text(f->name, sizeof f->name).Num(f->fieldCode).Num(f->alignment);
    Rec(kOutFieldInfo, line, u1, u2, Copy(f));
    return 0;
}
int32_t FW3_CALL RecColumnsEnd(uint32_t u1, uint32_t u2) {
    Rec(kOutColumnsEnd, TraceLine("OutColumnsEnd"), u1, u2);
    return 0;
}
int32_t FW3_CALL RecFieldsEnd(uint32_t u1, uint32_t u2) {
    Rec(kOutFieldsEnd, TraceLine("OutFieldsEnd"), u1, u2);
    return 0;
}
int32_t FW3_CALL RecSectionType(uint16_t type, uint32_t u1, uint32_t u2) {
    Rec(kOutSectionType, TraceLine("OutSectionType").Num(type), u1, u2);
    return 0;
}
int32_t FW3_CALL RecSectionName(const char *name, uint32_t u1, uint32_t u2) {
    Rec(kOutSectionName, TraceLine("OutSectionName").Text(name, SIZE_MAX), u1, u2, CopyText(name, SIZE_MAX));
    return 0;
}
int32_t FW3_CALL RecQuery(uint16_t code, uint32_t *answer, uint32_t u1, uint32_t u2) {
    RecordingHost &host = RecordingHost::Find(u1, u2);
    TraceLine line("OutQuery");
    line.Num(code);
    if (host.queryAnswer) {
        *answer = *host.queryAnswer;
        line.AnswerWord(*answer);
    } else {
        line.NoAnswer();
    }
    host.Record(kOutQuery, line, u1, u2);
    return 0;
}

// Numbers the filter never calls: recorded as "OutRoutineN()".
template <int N>
void FW3_CALL RecUncalled() {
    // The user words are not reachable through a routine of unknown type.
    RecordingHost &host = RecordingHost::Find(0, 0);
    host.Record(N, TraceLine("OutRoutine" + std::to_string(N)), 0, 0);
}

template <typename Fn>
VwRoutine R(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

template <int... N>
VwRoutine UncalledAt(int number, std::integer_sequence<int, N...>) {
    VwRoutine table[] = {R(&RecUncalled<N + 1>)...};
    return table[number - 1];
}

VwRoutine RecorderFor(int number) {
    switch (number) {
        case kOutChar: return R(&RecChar);
        case kOutCharEx: return R(&RecCharEx);
        case kOutSpecial: return R(&RecSpecial);
        case kOutCharAttr: return R(&RecCharAttr);
        case kOutParaAlign: return R(&RecParaAlign);
        case kOutParaIndents: return R(&RecParaIndents);
        case kOutTabsBegin: return R(&RecTabsBegin);
        case kOutTabsEnd: return R(&RecTabsEnd);
        case kOutTabStop: return R(&RecTabStop);
        case kOutMargins: return R(&RecMargins);
        case kOutBreak: return R(&RecBreak);
        case kOutCellEmpty: return R(&RecCellEmpty);
        case kOutCellText: return R(&RecCellText);
        case kOutFieldEmpty: return R(&RecFieldEmpty);
        case kOutFieldText: return R(&RecFieldText);
        case kOutColumnsBegin: return R(&RecColumnsBegin);
        case kOutFieldsBegin: return R(&RecFieldsBegin);
        case kOutColumnInfo: return R(&RecColumnInfo);
        case kOutFieldInfo: return R(&RecFieldInfo);
        case kOutColumnsEnd: return R(&RecColumnsEnd);
        case kOutFieldsEnd: return R(&RecFieldsEnd);
        case kOutSectionType: return R(&RecSectionType);
        case kOutSectionName: return R(&RecSectionName);
        case kOutQuery: return R(&RecQuery);
        default: return UncalledAt(number, std::make_integer_sequence<int, kOutRoutineCount>{});
    }
}

}  // namespace

RecordingHost::RecordingHost() : id_(g_nextId++) { Hosts().push_back(this); }

RecordingHost::~RecordingHost() {
    auto &hosts = Hosts();
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
        if (*it == this) {
            hosts.erase(it);
            break;
        }
    }
}

RecordingHost &RecordingHost::Find(uint32_t user1, uint32_t user2) {
    auto &hosts = Hosts();
    if (user2 == kUser2)
        for (RecordingHost *h : hosts)
            if (h->id_ == user1) return *h;
    if (hosts.empty()) {
        std::fprintf(stderr, "RecordingHost: an output routine was called with no host alive\n");
        std::abort();
    }
    return *hosts.back();
}

void RecordingHost::Install(FilterProc *proc, const FilterApi &api, bool setUserWords) {
    for (int n = 1; n <= kOutRoutineCount; ++n) api.SetSoRtn(static_cast<int16_t>(n), RecorderFor(n), proc);
    if (setUserWords) api.SetUser(id_, kUser2, proc);
}

void RecordingHost::AnswerBreaks(uint16_t kind, int32_t answer, int nth) { rules_.push_back({kind, nth, answer}); }

int32_t RecordingHost::BreakAnswer(uint16_t kind, uint32_t value) {
    int seen = ++breaksSeen_[kind];
    if (breakAnswer) return breakAnswer(kind, value);
    for (const Rule &r : rules_)
        if (r.kind == kind && (r.nth == 0 || r.nth == seen)) return r.answer;
    return 0;
}

void RecordingHost::Record(int routine, const TraceLine &line, uint32_t user1, uint32_t user2,
                           std::vector<uint8_t> data, int32_t answer) {
    calls_.push_back(Call{routine, line.str(), line.numbers(), answer, user1, user2, std::move(data)});
    if (onCall) onCall(calls_.back());
}

std::string RecordingHost::trace() const {
    std::string out;
    for (const Call &c : calls_) out += c.line + "\n";
    return out;
}

std::string RecordingHost::trace(std::initializer_list<int> only) const {
    std::string out;
    for (const Call &c : calls_)
        for (int r : only)
            if (c.routine == r) out += c.line + "\n";
    return out;
}

int RecordingHost::Count(int routine) const {
    int n = 0;
    for (const Call &c : calls_) n += c.routine == routine;
    return n;
}

int RecordingHost::Breaks(uint16_t kind) const {
    int n = 0;
    for (const Call &c : calls_) n += c.routine == kOutBreak && c.args[0] == kind;
    return n;
}

void RecordingHost::Clear() { calls_.clear(); }

}  // namespace fw3::kit
