// `fw3 trace`: every output-routine call with its arguments and the host's
// answer, one line each, in the trace lines of the host library
// (fw3host/trace.h), so a trace from `fw3` reads exactly like one from the
// tests.
#include <memory>
#include <string>
#include <string_view>

#include "writers.h"

namespace fw3::cli {
namespace {

class TraceObserver : public host::CallObserver {
public:
    explicit TraceObserver(ByteSink &out) : out_(out) {}
    ~TraceObserver() override = default;

    void OnCall(int, std::string_view line) override {
        line_.assign(line);
        line_ += '\n';
        out_.Write(line_);
    }

private:
    ByteSink &out_;
    std::string line_;
};

}  // namespace

std::unique_ptr<host::CallObserver> MakeTraceObserver(ByteSink &out) { return std::make_unique<TraceObserver>(out); }

}  // namespace fw3::cli
