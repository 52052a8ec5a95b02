// Code pages through glibc's iconv: the characters of a page's bytes, and
// UTF-8 text written in a page. The generator of the Windows tables
// (generate_tables.cpp) builds its tables with these same
// functions.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fw3host/codepage_sources.h"

namespace fw3::host {
namespace {

// Decodes a UTF-8 sequence to its code point; -1 when it is not one whole
// character.
int32_t SingleCodePoint(const char *utf8, size_t size) {
    if (size == 0) return -1;
    auto b = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
    size_t n = b(0) < 0x80 ? 1 : (b(0) >> 5) == 6 ? 2 : (b(0) >> 4) == 14 ? 3 : (b(0) >> 3) == 30 ? 4 : 0;
    if (n == 0 || n != size) return -1;
    int32_t cp = n == 1 ? b(0) : n == 2 ? (b(0) & 0x1F) : n == 3 ? (b(0) & 0x0F) : (b(0) & 0x07);
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (b(i) & 0x3F);
    return cp;
}

class Iconv final : public TextEncoder {
public:
    explicit Iconv(const std::string &encoding) {
        cd_ = iconv_open(EncoderName(encoding).c_str(), "UTF-8");
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("unknown encoding: " + encoding);
    }
    ~Iconv() override { iconv_close(cd_); }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool Encode(std::string_view utf8, std::string &out, size_t &stop) const override {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // A DOS code page takes a byte for each character, never more than
        // its UTF-8 form; the output grows for any other.
        const size_t at = out.size();
        out.resize(at + utf8.size() + 16);
        char *in = const_cast<char *>(utf8.data());
        size_t inLeft = utf8.size();
        size_t done = at;
        for (;;) {
            char *op = out.data() + done;
            size_t outLeft = out.size() - done;
            const size_t rc = iconv(cd_, &in, &inLeft, &op, &outLeft);
            done = out.size() - outLeft;
            if (rc != static_cast<size_t>(-1)) break;
            if (errno != E2BIG) {
                out.resize(done);
                stop = utf8.size() - inLeft;
                return false;
            }
            out.resize(out.size() * 2);
        }
        out.resize(done);
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

bool IconvCodePage(const std::string &name, CodePagePoints &points) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int byte = 0; byte < 256; ++byte) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[1] = {static_cast<char>(byte)};
        char out[16];
        char *ip = in, *op = out;
        size_t il = 1, ol = sizeof out;
        const size_t rc = iconv(cd, &ip, &il, &op, &ol);
        const bool whole = rc != static_cast<size_t>(-1) && il == 0;
        points[byte] = whole ? SingleCodePoint(out, static_cast<size_t>(op - out)) : -1;
    }
    iconv_close(cd);
    return true;
}

std::unique_ptr<TextEncoder> IconvEncoder(const std::string &encoding) { return std::make_unique<Iconv>(encoding); }

}  // namespace fw3::host
