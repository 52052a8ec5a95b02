// Standard error's stream buffer where a console draws what it is given
// write by write: a message is gathered and handed on whole, one write a
// line (and one for what a flush ends without a line end, as the progress
// bar's redraw), so that no UTF-8 sequence is split across two writes.
#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

namespace fw3::cli {

class MessageBuffer : public std::streambuf {
public:
    using Write = std::function<void(std::string_view)>;
    explicit MessageBuffer(Write write) : write_(std::move(write)) {}
    ~MessageBuffer() override { Hand(); }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        pending_.push_back(traits_type::to_char_type(ch));
        if (ch == '\n') Hand();
        return ch;
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        std::string_view text(s, static_cast<size_t>(n));
        // Every complete line goes in one write with what came before it.
        const size_t last = text.rfind('\n');
        if (last == std::string_view::npos) {
            pending_.append(text);
            return n;
        }
        pending_.append(text.substr(0, last + 1));
        Hand();
        pending_.append(text.substr(last + 1));
        return n;
    }
    int sync() override {
        Hand();
        return 0;
    }

private:
    void Hand() {
        if (pending_.empty()) return;
        write_(pending_);
        pending_.clear();
    }
    Write write_;
    std::string pending_;
};

}  // namespace fw3::cli
