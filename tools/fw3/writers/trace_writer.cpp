// `fw3 trace`: every output-routine call with its arguments and the host's
// answer, one line each, in the trace lines of the host library
// (fw3host/trace.h), so a trace from `fw3` reads exactly like one from the
// tests. The session makes each line straight into the observer's buffer,
// which goes out in pieces of 64 KiB and at the document's end.
#include <cstddef>
#include <memory>
#include <string_view>

#include "fw3host/trace.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

class TraceObserver : public host::CallObserver {
public:
    explicit TraceObserver(ByteSink &out) : out_(out) {}
    ~TraceObserver() override = default;

    host::TraceBuffer *Lines() override { return &lines_; }
    void OnCall(int, std::string_view) override {
        if (lines_.size() >= kChunk) Ship();
    }
    void OnEnd() override { Ship(); }

private:
    static constexpr size_t kChunk = size_t(1) << 16;
    void Ship() {
        out_.Write(lines_.view());
        lines_.clear();
    }
    ByteSink &out_;
    host::TraceBuffer lines_;
};

}  // namespace

std::unique_ptr<host::CallObserver> MakeTraceObserver(ByteSink &out) { return std::make_unique<TraceObserver>(out); }

}  // namespace fw3::cli
