// `fw3 trace`: every output-routine call with its arguments and the host's
// answer, one line each, formatted by the test kit's trace lines
// (kit/trace.h) with the arguments in the order the kit's recording host
// shows them, so a trace from `fw3` reads exactly like one from the tests.
#include "kit/trace.h"
#include "writers.h"

namespace fw3::cli {
namespace {

using kit::TraceLine;

class TraceObserver : public host::CallObserver {
public:
    explicit TraceObserver(ByteSink &out) : out_(out) {}
    ~TraceObserver() override = default;

    void OnChar(uint16_t ch) override { Put(TraceLine("OutChar").Char(ch)); }
    void OnCharEx(uint16_t ch, uint16_t kind) override { Put(TraceLine("OutCharEx").Char(ch).Num(kind)); }
    void OnSpecial(uint16_t kind, uint16_t sub) override { Put(TraceLine("OutSpecial").Num(kind).Num(sub)); }
    void OnCharAttr(uint16_t a, uint16_t on) override { Put(TraceLine("OutCharAttr").Num(a).Num(on)); }
    void OnParaAlign(uint16_t a) override { Put(TraceLine("OutParaAlign").Num(a)); }
    void OnParaIndents(int32_t l, int32_t r, int32_t f) override {
        Put(TraceLine("OutParaIndents").Num(l).Num(r).Num(f));
    }
    void OnTabsBegin() override { Put(TraceLine("OutTabsBegin")); }
    void OnTabsEnd() override { Put(TraceLine("OutTabsEnd")); }
    void OnTabStop(const TabStopRecord *s) override {
        Put(TraceLine("OutTabStop").Num(s->kind).Num(s->leader).Num(s->position));
    }
    void OnMargins(int32_t l, int32_t r) override { Put(TraceLine("OutMargins").Num(l).Num(r)); }
    void OnBreak(uint16_t kind, uint32_t value, int32_t answer) override {
        Put(TraceLine("OutBreak").Num(kind).Num(value).Answer(answer));
    }
    void OnCellEmpty(const CellEmptyRecord *c) override { Put(TraceLine("OutCellEmpty").Num(c->size).Num(c->code)); }
    void OnCellText(const CellTextRecord *c, uint16_t length, const char *text, uint16_t) override {
        Put(TraceLine("OutCellText").Num(c->size).Num(c->alignment).Num(c->attributes).Num(length).Text(text, length));
    }
    void OnFieldEmpty(uint16_t reserved) override { Put(TraceLine("OutFieldEmpty").Num(reserved)); }
    void OnFieldText(const char *text, uint16_t length, uint16_t reserved) override {
        Put(TraceLine("OutFieldText").Text(text, length).Num(length).Num(reserved));
    }
    void OnColumnsBegin() override { Put(TraceLine("OutColumnsBegin")); }
    void OnFieldsBegin() override { Put(TraceLine("OutFieldsBegin")); }
    void OnColumnInfo(const ColumnInfoRecord *c) override {
        Put(TraceLine("OutColumnInfo").Num(c->size).Num(c->width).Text(c->name, sizeof c->name));
    }
    void OnFieldInfo(const FieldInfoRecord *f) override {
        Put(TraceLine("OutFieldInfo")
                .Num(f->size)
                .Num(f->width)
                .Text(f->name, sizeof f->name)
                .Num(f->fieldCode)
                .Num(f->alignment));
    }
    void OnColumnsEnd() override { Put(TraceLine("OutColumnsEnd")); }
    void OnFieldsEnd() override { Put(TraceLine("OutFieldsEnd")); }
    void OnSectionType(uint16_t t) override { Put(TraceLine("OutSectionType").Num(t)); }
    void OnSectionName(const char *name) override { Put(TraceLine("OutSectionName").Text(name, 500)); }
    void OnQuery(uint16_t code, uint32_t answer) override { Put(TraceLine("OutQuery").Num(code).AnswerWord(answer)); }

private:
    void Put(const TraceLine &line) {
        std::string s = line.str();
        s += '\n';
        out_.Write(s);
    }
    ByteSink &out_;
};

}  // namespace

std::unique_ptr<host::CallObserver> MakeTraceObserver(ByteSink &out) { return std::make_unique<TraceObserver>(out); }

}  // namespace fw3::cli
