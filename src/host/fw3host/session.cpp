#include "fw3host/session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "fw3host/errors.h"
#include "fw3host/host_file.h"

namespace fw3::host {

struct Session::State {
    // First, together: what HostOutChar looks at for every character.
    uint32_t generation = 0;
    // The run being gathered: runSize codes in runBuffer (room for
    // runCapacity). Characters of plain text reach it by a short way
    // (HostOutChar: one test, one store) while runSize < fastEnd; every
    // other call, and anything that changes what a character would do
    // (attributes, a break, stopping, the file's end flags, the call
    // budget), sets fastEnd to 0 first. The calls taken the short way are
    // counted when the run is brought up to date (Sync): the codes from
    // runCounted on.
    uint32_t runSize = 0;
    uint32_t fastEnd = 0;
    uint32_t runCounted = 0;
    std::unique_ptr<char16_t[]> runBuffer;
    uint32_t runCapacity = 0;

    DocumentSink *sink = nullptr;
    CallObserver *observer = nullptr;
    const SessionLimits *limits = nullptr;
    SessionStats *stats = nullptr;
    const FileHostFile *file = nullptr;

    // Stopping: after a sink threw, or damage was seen, the filter is
    // asked to stop where it can and every further call is ignored.
    bool aborted = false;
    std::exception_ptr error;
    std::string damage;
    uint64_t callBudget = 0;

    // Section announcements.
    bool announcing = false;
    bool pendingTyped = false;
    SectionInfo pending;
    bool inSection = false;
    SectionInfo current;
    uint32_t sectionCount = 0;

    // Breaks seen during the current read.
    bool sectionBreak = false;
    bool documentEnd = false;

    // Word text.
    ParagraphFormat format;
    std::vector<TabStop> tabs;
    bool inTabs = false;
    bool inParagraph = false;
    Attributes attributes = 0;
    Attributes runAttributes = 0;
    RunKind runKind = RunKind::kText;

    // Tables.
    uint32_t row = 0, column = 0;
    uint32_t record = 0, field = 0;

    // ---- helpers ----
    // `content`: the call carries content (every routine but OutBreak).
    bool Enter(bool content) {
        Sync();
        fastEnd = 0;
        ++stats->outputCalls;
        // The common case in a few tests, inline; the reasons to stop out of
        // line.
        if (!aborted && !(limits->refuseBeyondEnd && (file->beyondEnd || (content && file->endReached))) &&
            stats->outputCalls <= callBudget)
            return true;
        return Refuse(content);
    }
    [[gnu::noinline, gnu::cold]] bool Refuse(bool content) {
        if (aborted) return false;
        if (limits->refuseBeyondEnd) {
            if (file->beyondEnd) {
                Damage("it refers to data beyond the end of the file (truncated?)");
                return false;
            }
            // In a whole document the filter reads past the last byte only
            // when it looks for the next frame after the last one; content
            // after that means it looked for blocks that are not there.
            if (content && file->endReached) {
                Damage("blocks it refers to are missing from the file (truncated?)");
                return false;
            }
        }
        if (stats->outputCalls > callBudget) {
            Damage("the document never reports its end (more than " + std::to_string(callBudget) +
                   " output calls)");
            return false;
        }
        return true;
    }
    void Damage(const std::string &why) {
        if (damage.empty() && !error) damage = why;
        aborted = true;
        fastEnd = 0;
    }
    void Fail() {
        if (!error) error = std::current_exception();
        aborted = true;
        fastEnd = 0;
    }
    // Counts the calls that took the short way.
    void Sync() {
        stats->outputCalls += runSize - runCounted;
        runCounted = runSize;
    }
    void ClearRun() {
        Sync();
        runSize = runCounted = 0;
        fastEnd = 0;
    }

    void EnsureSection() {
        if (inSection) return;
        // Content outside an announced section: take it as text.
        SectionInfo implicit;
        implicit.type = SectionType::kText;
        OpenSection(std::move(implicit));
    }
    void OpenSection(SectionInfo info) {
        info.index = ++sectionCount;
        ++stats->sections;
        current = std::move(info);
        inSection = true;
        row = column = record = field = 0;
        inParagraph = false;
        ClearRun();
        sink->BeginSection(current);
    }
    void CloseSection() {
        if (!inSection) return;
        FlushRun();
        if (inParagraph) {
            inParagraph = false;
            sink->EndParagraph();
        }
        if (current.type == SectionType::kSpreadsheet && column != 0) {
            sink->EndRow(row);
            ++row;
            column = 0;
        }
        inSection = false;
        sink->EndSection(current);
    }
    void EnsureParagraph() {
        EnsureSection();
        if (inParagraph) return;
        inParagraph = true;
        sink->BeginParagraph(format);
    }
    void FlushRun() {
        if (runSize == 0) return;
        Sync();
        fastEnd = 0;
        const std::u16string_view text(runBuffer.get(), runSize);
        runSize = runCounted = 0;
        sink->Text(text, runAttributes, runKind);
    }
    // Called only inside an output routine (after Enter, which counted it).
    void Append(uint16_t ch, RunKind kind) {
        EnsureParagraph();
        if (runSize != 0 && (runAttributes != attributes || runKind != kind || runSize >= runCapacity))
            FlushRun();
        if (runSize == 0) {
            runAttributes = attributes;
            runKind = kind;
        }
        runBuffer[runSize++] = static_cast<char16_t>(ch);
        runCounted = runSize;
    }
    // After a character of plain text: lets the next ones take the short
    // way while nothing that would change them can happen in between.
    void AllowShortWay() {
        if (aborted || observer != nullptr || runKind != RunKind::kText) return;
        if (limits->refuseBeyondEnd && (file->beyondEnd || file->endReached)) return;
        const uint64_t room = callBudget - stats->outputCalls;  // Enter let this call through
        const uint32_t left = runCapacity - runSize;
        fastEnd = runSize + (room < left ? static_cast<uint32_t>(room) : left);
    }
    bool InTable(SectionType type) const { return inSection && current.type == type; }

    // ---- the output routines' work ----
    void Char(uint16_t ch) {
        Append(ch, RunKind::kText);
        AllowShortWay();
    }
    void CharEx(uint16_t ch, uint16_t kind) {
        Append(ch, kind == 1 ? RunKind::kSpecialSpace : kind == 2 ? RunKind::kMarker : RunKind::kText);
    }
    void Special(uint16_t kind, uint16_t sub) {
        if (kind == 1 && sub == 1) {
            EnsureParagraph();
            FlushRun();
            sink->Tab(attributes);
        } else if (kind == 3 && sub == 2) {
            EnsureParagraph();
            FlushRun();
            sink->LineBreak();
        } else if (kind == 4 && sub == 1) {
            EnsureParagraph();
            FlushRun();
            sink->PageMarker();
        }
    }
    void CharAttr(uint16_t attribute, uint16_t on) {
        if (attribute < 2 || attribute > 4) return;
        auto bit = static_cast<Attributes>(1u << (attribute - 2));
        attributes = on != 0 ? static_cast<Attributes>(attributes | bit) : static_cast<Attributes>(attributes & ~bit);
    }
    void TabStopAdd(const TabStopRecord *stop) {
        // The filter announces at most 32 stops; more are not kept.
        if (inTabs && stop != nullptr && tabs.size() < 64) tabs.push_back({stop->position, stop->kind, stop->leader});
    }
    int32_t Break(uint16_t kind, uint32_t value) {
        switch (kind) {
            case kBreakParagraph:
                EnsureParagraph();
                FlushRun();
                inParagraph = false;
                sink->EndParagraph();
                return 0;
            case kBreakDocument: documentEnd = true; return 0;
            case kBreakSection: sectionBreak = true; return 0;
            case kBreakRecord:
                if (InTable(SectionType::kDatabase)) {
                    sink->EndRecord(record, value);
                    ++record;
                    field = 0;
                }
                return 0;
            default: return 0;
        }
    }
    void NextCell(Cell &cell) {
        cell.row = row;
        cell.column = column;
        sink->CellValue(cell);
        if (++column >= current.columns.size()) {
            sink->EndRow(row);
            ++row;
            column = 0;
        }
    }
    void CellEmpty() {
        if (!InTable(SectionType::kSpreadsheet)) return;
        Cell cell;
        cell.kind = CellKind::kNoBlock;
        NextCell(cell);
    }
    void CellText(const CellTextRecord *record, uint16_t length, const char *text) {
        if (!InTable(SectionType::kSpreadsheet)) return;
        Cell cell;
        if (record != nullptr) {
            cell.alignment = record->alignment;
            cell.attributes = record->attributes & 7;
        }
        if (text != nullptr) {
            cell.kind = CellKind::kText;
            cell.text = std::string_view(text, strnlen(text, length));
        } else {
            cell.kind = CellKind::kBlank;
        }
        NextCell(cell);
    }
    void FieldText(const char *text, uint16_t length, bool block) {
        if (!InTable(SectionType::kDatabase)) return;
        FieldValue value;
        value.record = record;
        value.index = field++;
        value.hasBlock = block;
        value.hasText = text != nullptr;
        if (text != nullptr) value.text = std::string_view(text, strnlen(text, length));
        sink->FieldData(value);
    }
    uint32_t Query(uint16_t code) {
        if (code != 1) return 0;
        // The whole row: columns 0 to the last announced one. With no
        // columns (or when stopping) the range is empty: last below first.
        int32_t last = aborted ? -1 : static_cast<int32_t>(inSection ? current.columns.size() : 0) - 1;
        if (last > 0x7FFF) last = 0x7FFF;
        return (static_cast<uint32_t>(static_cast<uint16_t>(last)) << 16) | 0u;
    }
    void SectionTypeSet(uint16_t type) {
        pending = SectionInfo{};
        pending.type = type == 1 ? SectionType::kSpreadsheet : type == 2 ? SectionType::kDatabase : SectionType::kText;
        pendingTyped = true;
    }
    static std::string Bounded(const char *text, size_t limit) {
        return text == nullptr ? std::string() : std::string(text, strnlen(text, limit));
    }
    void ColumnInfo(const ColumnInfoRecord *r) {
        if (r == nullptr) return;
        if (pending.columns.size() >= kMaxColumns) return Damage("more than 65536 columns announced");
        pending.columns.push_back({Bounded(r->name, sizeof r->name), r->width});
    }
    void FieldInfo(const FieldInfoRecord *r) {
        if (r == nullptr) return;
        if (pending.fields.size() >= kMaxColumns) return Damage("more than 65536 fields announced");
        pending.fields.push_back({Bounded(r->name, sizeof r->name), r->width, r->alignment});
    }
    void SectionName(const char *name) {
        pending.hasName = true;
        pending.name = Bounded(name, 500);
    }

    static constexpr size_t kMaxColumns = 65536;
};

namespace {

// ---- The table of running sessions: user1 is a slot, user2 its generation.
constexpr uint32_t kSlots = 4096;
std::array<std::atomic<Session::State *>, kSlots> gSlots{};
std::atomic<uint32_t> gGeneration{0};

uint32_t AcquireSlot(Session::State *state) {
    uint32_t g;
    do {
        g = gGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (g == 0);
    state->generation = g;
    for (uint32_t i = 0; i < kSlots; ++i) {
        Session::State *expected = nullptr;
        if (gSlots[i].compare_exchange_strong(expected, state, std::memory_order_acq_rel)) return i;
    }
    throw Error(Error::Kind::kLoad, "too many documents open at once");
}

void ReleaseSlot(uint32_t slot) { gSlots[slot].store(nullptr, std::memory_order_release); }

Session::State *Lookup(uint32_t user1, uint32_t user2) {
    if (user1 >= kSlots) return nullptr;
    Session::State *s = gSlots[user1].load(std::memory_order_acquire);
    return s != nullptr && s->generation == user2 ? s : nullptr;
}

// Runs one output routine's work; exceptions never cross into the filter.
template <typename Work>
int32_t Guard(Session::State *s, int32_t stopAnswer, Work &&work, bool content = true) {
    if (s == nullptr) return 0;
    if (!s->Enter(content)) return stopAnswer;
    try {
        return work();
    } catch (...) {
        s->Fail();
        return stopAnswer;
    }
}

#define FW3_OBSERVE(call) \
    if (s != nullptr && s->observer != nullptr && !s->aborted) s->observer->call

extern "C" {

// A character that cannot take the short way; out of line, so that the
// short way needs no stack frame.
[[gnu::noinline]] static int32_t OutCharSlowly(Session::State *s, uint16_t ch) {
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnChar(ch));
        s->Char(ch);
        return 0;
    });
}
static int32_t FW3_CALL HostOutChar(uint16_t ch, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    if (s != nullptr && s->runSize < s->fastEnd) [[likely]] {
        s->runBuffer[s->runSize++] = static_cast<char16_t>(ch);
        return 0;
    }
    return OutCharSlowly(s, ch);
}
static int32_t FW3_CALL HostOutCharEx(uint16_t ch, uint16_t kind, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnCharEx(ch, kind));
        s->CharEx(ch, kind);
        return 0;
    });
}
static int32_t FW3_CALL HostOutSpecial(uint16_t kind, uint16_t sub, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnSpecial(kind, sub));
        s->Special(kind, sub);
        return 0;
    });
}
static int32_t FW3_CALL HostOutCharAttr(uint16_t attribute, uint16_t on, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnCharAttr(attribute, on));
        s->CharAttr(attribute, on);
        return 0;
    });
}
static int32_t FW3_CALL HostOutParaAlign(uint16_t alignment, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnParaAlign(alignment));
        s->format.alignment = alignment;
        return 0;
    });
}
static int32_t FW3_CALL HostOutParaIndents(int32_t left, int32_t right, int32_t first, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnParaIndents(left, right, first));
        s->format.left = left;
        s->format.right = right;
        s->format.firstLine = first;
        return 0;
    });
}
static int32_t FW3_CALL HostOutTabsBegin(uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnTabsBegin());
        s->inTabs = true;
        s->tabs.clear();
        return 0;
    });
}
static int32_t FW3_CALL HostOutTabsEnd(uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnTabsEnd());
        if (s->inTabs) s->format.tabStops = s->tabs;
        s->inTabs = false;
        return 0;
    });
}
static int32_t FW3_CALL HostOutTabStop(const TabStopRecord *stop, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnTabStop(stop));
        s->TabStopAdd(stop);
        return 0;
    });
}
static int32_t FW3_CALL HostOutMargins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnMargins(left, right));
        s->format.marginLeft = left;
        s->format.marginRight = right;
        return 0;
    });
}
static int32_t FW3_CALL HostOutBreak(uint16_t kind, uint32_t value, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    // When stopping, a non-zero answer ends text and spreadsheet reads.
    return Guard(s, 1, [&] {
        int32_t answer = s->Break(kind, value);
        FW3_OBSERVE(OnBreak(kind, value, answer));
        return answer;
    }, false);
}
static int32_t FW3_CALL HostOutCellEmpty(const CellEmptyRecord *cell, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnCellEmpty(cell));
        s->CellEmpty();
        return 0;
    });
}
static int32_t FW3_CALL HostOutCellText(const CellTextRecord *cell, uint16_t length, const char *text,
                                        uint16_t reserved, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnCellText(cell, length, text, reserved));
        s->CellText(cell, length, text);
        return 0;
    });
}
static int32_t FW3_CALL HostOutFieldEmpty(uint16_t reserved, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnFieldEmpty(reserved));
        s->FieldText(nullptr, 0, true);
        return 0;
    });
}
static int32_t FW3_CALL HostOutFieldText(const char *text, uint16_t length, uint16_t reserved, uint32_t u1,
                                         uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnFieldText(text, length, reserved));
        s->FieldText(text, length, text != nullptr);
        return 0;
    });
}
static int32_t FW3_CALL HostOutColumnsBegin(uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnColumnsBegin());
        s->pending.columns.clear();
        return 0;
    });
}
static int32_t FW3_CALL HostOutFieldsBegin(uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnFieldsBegin());
        s->pending.fields.clear();
        return 0;
    });
}
static int32_t FW3_CALL HostOutColumnInfo(const ColumnInfoRecord *column, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnColumnInfo(column));
        s->ColumnInfo(column);
        return 0;
    });
}
static int32_t FW3_CALL HostOutFieldInfo(const FieldInfoRecord *field, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnFieldInfo(field));
        s->FieldInfo(field);
        return 0;
    });
}
static int32_t FW3_CALL HostOutColumnsEnd(uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnColumnsEnd());
        return 0;
    });
}
static int32_t FW3_CALL HostOutFieldsEnd(uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnFieldsEnd());
        return 0;
    });
}
static int32_t FW3_CALL HostOutSectionType(uint16_t type, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnSectionType(type));
        s->SectionTypeSet(type);
        return 0;
    });
}
static int32_t FW3_CALL HostOutSectionName(const char *name, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    return Guard(s, 0, [&] {
        FW3_OBSERVE(OnSectionName(name));
        s->SectionName(name);
        return 0;
    });
}
static int32_t FW3_CALL HostOutQuery(uint16_t code, uint32_t *answer, uint32_t u1, uint32_t u2) {
    auto *s = Lookup(u1, u2);
    if (answer != nullptr) *answer = 0xFFFF0000u;  // an empty range until the session answers
    return Guard(s, 0, [&] {
        uint32_t word = s->Query(code);
        if (answer != nullptr) *answer = word;
        FW3_OBSERVE(OnQuery(code, word));
        return 0;
    });
}

}  // extern "C"

#undef FW3_OBSERVE

template <typename Fn>
VwRoutine Routine(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

void InstallRoutines(const FilterRoutines &r, FilterProc *proc) {
    r.SetSoRtn(kOutChar, Routine<OutCharFn>(&HostOutChar), proc);
    r.SetSoRtn(kOutCharEx, Routine<OutCharExFn>(&HostOutCharEx), proc);
    r.SetSoRtn(kOutSpecial, Routine<OutSpecialFn>(&HostOutSpecial), proc);
    r.SetSoRtn(kOutCharAttr, Routine<OutCharAttrFn>(&HostOutCharAttr), proc);
    r.SetSoRtn(kOutParaAlign, Routine<OutParaAlignFn>(&HostOutParaAlign), proc);
    r.SetSoRtn(kOutParaIndents, Routine<OutParaIndentsFn>(&HostOutParaIndents), proc);
    r.SetSoRtn(kOutTabsBegin, Routine<OutTabsBeginFn>(&HostOutTabsBegin), proc);
    r.SetSoRtn(kOutTabsEnd, Routine<OutTabsEndFn>(&HostOutTabsEnd), proc);
    r.SetSoRtn(kOutTabStop, Routine<OutTabStopFn>(&HostOutTabStop), proc);
    r.SetSoRtn(kOutMargins, Routine<OutMarginsFn>(&HostOutMargins), proc);
    r.SetSoRtn(kOutBreak, Routine<OutBreakFn>(&HostOutBreak), proc);
    r.SetSoRtn(kOutCellEmpty, Routine<OutCellEmptyFn>(&HostOutCellEmpty), proc);
    r.SetSoRtn(kOutCellText, Routine<OutCellTextFn>(&HostOutCellText), proc);
    r.SetSoRtn(kOutFieldEmpty, Routine<OutFieldEmptyFn>(&HostOutFieldEmpty), proc);
    r.SetSoRtn(kOutFieldText, Routine<OutFieldTextFn>(&HostOutFieldText), proc);
    r.SetSoRtn(kOutColumnsBegin, Routine<OutColumnsBeginFn>(&HostOutColumnsBegin), proc);
    r.SetSoRtn(kOutFieldsBegin, Routine<OutFieldsBeginFn>(&HostOutFieldsBegin), proc);
    r.SetSoRtn(kOutColumnInfo, Routine<OutColumnInfoFn>(&HostOutColumnInfo), proc);
    r.SetSoRtn(kOutFieldInfo, Routine<OutFieldInfoFn>(&HostOutFieldInfo), proc);
    r.SetSoRtn(kOutColumnsEnd, Routine<OutColumnsEndFn>(&HostOutColumnsEnd), proc);
    r.SetSoRtn(kOutFieldsEnd, Routine<OutFieldsEndFn>(&HostOutFieldsEnd), proc);
    r.SetSoRtn(kOutSectionType, Routine<OutSectionTypeFn>(&HostOutSectionType), proc);
    r.SetSoRtn(kOutSectionName, Routine<OutSectionNameFn>(&HostOutSectionName), proc);
    r.SetSoRtn(kOutQuery, Routine<OutQueryFn>(&HostOutQuery), proc);
}

// Releases what the filter allocated, in the host's order, whatever happens.
struct Instance {
    const FilterRoutines &r;
    FilterProc *proc = nullptr;
    StreamBuffer *stream = nullptr;
    explicit Instance(const FilterRoutines &routines) : r(routines) {}
    ~Instance() {
        if (stream != nullptr) {
            HostFile *file = nullptr;
            r.LocalDown(stream, &file);
        }
        if (proc != nullptr) r.FreeProc(proc);
    }
};

struct SlotHold {
    uint32_t slot;
    ~SlotHold() { ReleaseSlot(slot); }
};

std::string TrimRight(const char *text, size_t limit) {
    std::string s(text, strnlen(text, limit));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

Session::Session(const FilterLibrary &filter, SessionLimits limits) : filter_(filter), limits_(limits) {}
Session::~Session() = default;

void Session::Run(const std::string &path, DocumentSink &sink, CallObserver *observer) {
    stats_ = SessionStats{};
    InputFile input(path);
    if (input.size() == 0) throw Error(Error::Kind::kNoContent, "the file is empty");

    const FilterRoutines &r = filter_.routines();
    State state;
    state.sink = &sink;
    state.observer = observer;
    state.limits = &limits_;
    state.stats = &stats_;
    state.file = &input.state();
    state.callBudget = limits_.callsBase + limits_.callsPerByte * input.size();
    state.runCapacity = static_cast<uint32_t>(std::clamp<size_t>(limits_.runLength, 1, UINT32_MAX / 2));
    state.runBuffer.reset(new char16_t[state.runCapacity]);  // left uninitialized: written before read
    input.ClearOnEnd(&state.fastEnd);
    const uint64_t sectionBudget = limits_.sectionsBase + input.size() / 16;

    Instance instance(r);
    instance.proc = r.AllocProc();
    if (instance.proc == nullptr) throw Error(Error::Kind::kLoad, "the filter could not allocate an instance");
    r.LocalUp(input.hostFile(), &instance.stream, instance.proc);
    if (instance.stream == nullptr) throw Error(Error::Kind::kLoad, "the filter could not create its stream");
    InstallRoutines(r, instance.proc);
    SlotHold hold{AcquireSlot(&state)};
    r.SetUser(hold.slot, state.generation, instance.proc);

    auto check = [&] {
        state.Sync();
        if (state.error) std::rethrow_exception(state.error);
        if (!state.damage.empty()) throw Error(Error::Kind::kDamaged, "damaged document: " + state.damage);
        if (limits_.refuseBeyondEnd && input.state().beyondEnd)
            throw Error(Error::Kind::kDamaged,
                        "damaged document: it refers to data beyond the end of the file (truncated?)");
    };

    VwFileInfo info{};
    int32_t opened = r.StreamOpen(instance.stream, 0, 0, &info, instance.proc);
    if (opened == VW_STREAM_OPEN_NO_FRAME) throw Error(Error::Kind::kNoContent, "no Framework III content found");
    check();
    if (opened != 0)
        throw Error(Error::Kind::kDamaged, "damaged document: the filter could not open it (" +
                                               std::to_string(opened) + ")");

    DocumentInfo doc;
    doc.path = path;
    doc.fileSize = input.size();
    doc.typeCode = info.typeCode;
    doc.version = info.version;
    doc.formatName = TrimRight(info.name, sizeof info.name);
    sink.BeginDocument(doc);

    for (;;) {
        state.pendingTyped = false;
        state.pending = SectionInfo{};
        r.StreamSection(instance.stream, instance.proc);
        check();
        if (state.pendingTyped) {
            const bool extension = state.inSection && state.current.type == SectionType::kSpreadsheet &&
                                   state.pending.type == SectionType::kSpreadsheet && !state.pending.hasName &&
                                   state.pending.columns.size() > state.current.columns.size();
            if (extension) {
                if (state.column != 0) {
                    sink.EndRow(state.row);
                    ++state.row;
                    state.column = 0;
                }
                state.current.columns = std::move(state.pending.columns);
                sink.ExtendColumns(state.current);
            } else {
                state.CloseSection();
                state.OpenSection(std::move(state.pending));
            }
        }
        if (state.sectionCount > sectionBudget)
            throw Error(Error::Kind::kDamaged, "damaged document: more sections than the file can hold");

        state.sectionBreak = state.documentEnd = false;
        uint32_t idle = 0;
        while (!state.sectionBreak && !state.documentEnd) {
            uint64_t before = stats_.outputCalls;
            r.StreamRead(instance.stream, instance.proc);
            ++stats_.reads;
            check();
            if (stats_.outputCalls == before) {
                if (++idle > limits_.idleReads)
                    throw Error(Error::Kind::kDamaged, "damaged document: it never reports its end");
            } else {
                idle = 0;
            }
        }
        if (state.documentEnd) break;
    }
    state.CloseSection();
    sink.EndDocument();
}

}  // namespace fw3::host
