// The search index of `fw3 serve`: every word of the collection's word
// text, cell and field texts and names (section, column and field names),
// with the documents and pages it stands on. Words are runs of letters and
// digits, lowercased, 2 to 40 bytes of UTF-8; each (word, document, page)
// is kept once. Memory is bounded: past kMaxPostings entries or kMaxWordBytes
// bytes of distinct words, no more is added and the index says it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw3::cli {

struct SearchHit {
    uint32_t document = 0;
    uint32_t page = 0;  // counted from 0
};

class SearchIndex {
public:
    static constexpr size_t kMaxPostings = size_t(8) << 20;   // 8 bytes each: 64 MiB
    static constexpr size_t kMaxWordBytes = size_t(16) << 20;  // plus the tree's nodes

    // Adds the words of UTF-8 text found on a page of a document.
    void Add(uint32_t document, uint32_t page, std::string_view utf8);

    // The pages that hold every word of the query, the last word taken as
    // a prefix (search as you type); at most `limit`, in document and page
    // order. `total` gets the number found before the limit.
    std::vector<SearchHit> Find(std::string_view query, size_t limit, size_t *total = nullptr) const;

    bool full() const;
    size_t words() const;
    size_t postings() const;
    // Bytes held, as counted for the bounds.
    size_t bytes() const;

    // The words of a text, as the index cuts and lowercases them.
    static std::vector<std::string> Words(std::string_view utf8);

    // Where in a text the first word that a query finds stands (a word of
    // the query, or one that begins with its last word): its first byte and
    // the byte after it; npos, npos when none.
    static std::pair<size_t, size_t> Locate(std::string_view utf8, std::string_view query);

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::vector<SearchHit>, std::less<>> words_;
    size_t postings_ = 0, wordBytes_ = 0;
    bool full_ = false;
};

}  // namespace fw3::cli
