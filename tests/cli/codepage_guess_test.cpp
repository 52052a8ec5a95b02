// The code-page scorer on samples of bytes, and the sample of a document's
// texts: by a first pass through the filter, or on the way of a reading
// page by page.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "builder/document.h"
#include "fw3host/codepage_choice.h"
#include "fw3host/codepage_guess.h"
#include "fw3host/host_file.h"
#include "fw3host/paged_document.h"
#include "run.h"

namespace fw3::clitest {
namespace {

using host::CodePageGuess;
using host::CodePageGuesser;
using host::Sureness;

// UTF-8 text in a DOS code page.
std::string In(const std::string &page, const std::string &utf8) {
    iconv_t cd = iconv_open(("CP" + page).c_str(), "UTF-8");
    std::string out(utf8.size() + 16, '\0');
    char *in = const_cast<char *>(utf8.data());
    char *op = out.data();
    size_t il = utf8.size(), ol = out.size();
    const size_t rc = iconv(cd, &in, &il, &op, &ol);
    iconv_close(cd);
    EXPECT_NE(rc, static_cast<size_t>(-1)) << utf8 << " in " << page;
    out.resize(out.size() - ol);
    return out;
}

const CodePageGuesser &Guesser() {
    static const CodePageGuesser guesser;
    return guesser;
}

TEST(CodePageGuess, EachRuleDecidesBetweenTwoReadings) {
    struct Case {
        const char *what, *page, *text;
        const char *chosen;
        Sureness sureness;
    } cases[] = {
        // A box drawn in 437 holds bytes that 850 and 852 read as letters
        // (0xC6 ã, 0xB5 Á): beside box lines they fit no word.
        {"box drawing", "437", "╒═══════╤═══╕ │ Name  │ £4 │ ╞═══════╪═══╡ │ Öl    │ 5  │ │ Größe │ 6  │ ╘═══════╧═══╛", "437",
         Sureness::kLikely},
        // 866 reads 437's plus-minus sign as ё: figures with signs are no words.
        {"figures", "437", "values of 25±3, 40±5, 60±8 and 75±2", "437", Sureness::kDefault},
        // 437 reads Russian "да" as "äá": accented letters with no plain
        // letter beside them make no word of a Latin language.
        {"latin alone", "866", "Да, это так", "866", Sureness::kLikely},
        // 852 reads 437's micro sign as Š: "Šm" and "Šs" make no syllable.
        {"no syllable", "437", "sizes of 5 µm and 3 µs, 2 µg", "437", Sureness::kDefault},
        // 866 reads Greek small letters as Cyrillic capitals after small ones.
        {"case", "737", "Καλημέρα κόσμε, η γλώσσα μας", "737", Sureness::kSure},
        // 737 reads Russian as Greek words with two accents or none.
        {"accents", "866", "Да, мир.", "866", Sureness::kLikely},
        // The benchmark's words, some run together: 863 reads "Jäger" as
        // "JÂger" and "Köln" as "KËln", capitals inside words.
        {"capitals inside", "437",
         "café München naÅve Köln Jäger résumé aJäger orJäger Jägerthis 1988Köln Münchenare caféwith isrésumé",
         "437", Sureness::kDefault},
        // German letters read alike in 437, 850 and 852: 437 comes first.
        {"alike", "850", "Müller grüßt Jäger in Köln", "437", Sureness::kLikely},
        // Portuguese letters that 437 reads as German ones.
        {"languages", "860", "A informação de São Paulo não é fácil, só lições e ações.", "860", Sureness::kLikely},
        // "Þórður" is "ìórîur" in 437, Italian letters: nothing tells them apart.
        {"a tie", "861", "Þórður og Guðrún", "437", Sureness::kDefault},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CodePageGuess g = Guesser().Guess(In(c.page, c.text));
        EXPECT_EQ(g.page, c.chosen) << host::Describe(g);
        EXPECT_EQ(g.sureness, c.sureness) << host::Describe(g);
    }
}

TEST(CodePageGuess, RepeatedWordsAreOnePieceOfEvidence) {
    // The benchmark's words in 437: 860 reads them a little better
    // ("Kõln", "Jãger" in Portuguese), by less than the margin, however
    // often they come.
    std::string words;
    for (int i = 0; i < 1000; ++i) words += "caf\x82 M\x81nchen na\x8Fve K\x94ln J\x84ger r\x82sum\x82 ";
    EXPECT_EQ(Guesser().Guess(words).page, "437") << host::Describe(Guesser().Guess(words));

    // "Søren" read in 852 is "SŤren", as good a word: a thousand of them
    // decide nothing.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += In("850", "Søren ");
    EXPECT_EQ(Guesser().Guess(many).page, "437");
    EXPECT_EQ(Guesser().Guess(many).sureness, Sureness::kDefault);
    EXPECT_EQ(Guesser().Guess(many + In("850", "Ørsted blåbærgrød")).page, "850");
}

TEST(CodePageGuess, SureOnlyOnManyLettersWithAClearMargin) {
    const CodePageGuess czech = Guesser().Guess(In("852", "Příliš žluťoučký kůň úpěl ďábelské ódy; čeština má háčky."));
    EXPECT_EQ(czech.page, "852");
    EXPECT_EQ(czech.sureness, Sureness::kSure);
    EXPECT_GE(czech.characters, 20u);
    EXPECT_EQ(czech.letters, czech.characters);
    EXPECT_GE(czech.score - czech.runnerUp, 8);
    EXPECT_EQ(host::Describe(czech), "detected, sure: " + std::to_string(czech.letters) + " of " +
                                         std::to_string(czech.characters) + " characters outside ASCII read as letters");
    const CodePageGuess none = Guesser().Guess("only ASCII here");
    EXPECT_EQ(none.page, "437");
    EXPECT_EQ(host::Describe(none), "default: the texts' words have no characters outside ASCII");
}

TEST(CodePageGuess, TellsThePageOfTheLettersOfSeveralScripts) {
    struct Case {
        const char *page, *text;
    };
    const Case cases[] = {
        {"850", "Søren Ørsted bor i Århus, Øster Allé; São Paulo, Ærø og Ålborg."},
        {"866", "Привет, мир! Это письмо о бюджете на следующий год и о встрече в пятницу."},
        {"737", "Καλημέρα σας, αυτή είναι μια επιστολή για τον προϋπολογισμό του έτους."},
        {"852", "Příliš žluťoučký kůň úpěl ďábelské ódy; Łódź, Kraków, Gdańsk."},
        {"437", "Grüße aus München: Straße, Käse, Übermaß, schön, für Sie."},
        // All capitals: a capital after a capital is no capital inside a
        // word of small letters.
        {"852", "ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY"},
        {"866", "СОЮЗ ПИСАТЕЛЕЙ И ЖУРНАЛИСТОВ"},
    };
    for (const Case &c : cases) {
        const CodePageGuess g = Guesser().Guess(In(c.page, c.text));
        EXPECT_EQ(g.page, c.page) << c.text << ": " << host::Describe(g);
        EXPECT_NE(g.sureness, Sureness::kDefault) << c.text << ": " << host::Describe(g);
        EXPECT_GT(g.letters, 3u) << c.text;
    }
}

// Texts written by hand in the languages of every page the scorer knows,
// at least three a page: ordinary, short and in capitals. A text is read
// right when the page chosen gives its characters back (pages that read
// it alike are all right). BENCHMARKS.md gives the share.
struct HandText {
    const char *page, *text;
};
constexpr HandText kHandTexts[] = {
    {"437", "Die Fläche beträgt π·r², die Spannung σ ≤ 0,5 µm, die Summe Σ ≈ ∞."},
    {"437", "Widerstand 4,7 kΩ ± 5 %, Temperatur 20 °C, Länge ½ m."},
    {"437", "Grüße aus München: Straße, Käse, Übermaß, schön."},
    {"437", "ÄNDERUNGEN FÜR DIE KÜCHE"},
    {"437", "Größe"},
    {"437", "El niño comió piña en el año nuevo."},
    {"850", "Søren Ørsted bor i Århus."},
    {"850", "Ærø og Ålborg, blåbærgrød"},
    {"850", "SØNDERBORG ØST"},
    {"850", "São Paulo e os Açores"},
    {"850", "Ça coûte cher à Noël, où êtes-vous?"},
    {"865", "Blåbærsyltetøy på brødskiva"},
    {"865", "Søndag i Tromsø"},
    {"865", "ØL OG BRØD"},
    {"865", "rød"},
    {"860", "A informação de São Paulo não é fácil."},
    {"860", "Lições e ações da população"},
    {"860", "ATENÇÃO: INFORMAÇÕES"},
    {"860", "mãe"},
    {"863", "Le député québécois s'est prononcé à Montréal."},
    {"863", "Où êtes-vous allés cet été?"},
    {"863", "ÉCOLE SECONDAIRE DE L'ÎLE"},
    {"863", "Hôtel"},
    {"861", "Þórður og Guðrún fóru til Reykjavíkur."},
    {"861", "Ísland er fallegt land með jöklum."},
    {"861", "ÞJÓÐMINJASAFN ÍSLANDS"},
    {"861", "blað"},
    {"857", "Güzel bir gün, İstanbul'da çay içtik."},
    {"857", "Şişli'de yağmur yağıyor."},
    {"857", "TÜRKİYE CUMHURİYETİ"},
    {"857", "kış"},
    {"852", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
    {"852", "Łódź, Kraków i Gdańsk leżą w Polsce."},
    {"852", "Győr és Pécs között ősszel fű nő."},
    {"852", "ŽLUŤOUČKÝ KŮŇ"},
    {"852", "kő"},
    {"852", "Ťažký deň v Košiciach"},
    {"852", "Čakovec i Šibenik"},
    {"737", "Καλημέρα σας, τι κάνετε;"},
    {"737", "Η Αθήνα είναι η πρωτεύουσα της Ελλάδας."},
    {"737", "ΕΛΛΗΝΙΚΗ ΔΗΜΟΚΡΑΤΙΑ"},
    {"737", "Ναι"},
    {"866", "Привет, как дела?"},
    {"866", "Москва, столица России."},
    {"866", "СОЮЗ ПИСАТЕЛЕЙ"},
    {"866", "да"},
};

TEST(CodePageGuess, HandWrittenTextsOfEveryPage) {
    size_t right = 0;
    std::string wrong;
    for (const HandText &t : kHandTexts) {
        const std::string bytes = In(t.page, t.text);
        const CodePageGuess g = Guesser().Guess(bytes);
        if (Guesser().Page(g.page).Decode(bytes) == t.text) {
            ++right;
        } else {
            wrong += std::string(t.page) + " read as " + g.page + ": " + t.text + "\n";
        }
    }
    const size_t all = sizeof kHandTexts / sizeof kHandTexts[0];
    std::cout << "read right: " << right << " of " << all << "\n" << wrong;
    // 28 before the scorer took signs, lone letters, diaereses and pairs
    // for evidence (BENCHMARKS.md); the short texts left are ties.
    EXPECT_GE(right, 34u) << wrong;
    // Greek letters and signs of 437 in a formula, Hungarian ő and ű.
    for (const char *text : {kHandTexts[0].text, kHandTexts[1].text, kHandTexts[33].text})
        EXPECT_EQ(wrong.find(text), std::string::npos) << text;
}

std::filesystem::path Saved(const std::filesystem::path &path, const build::Document &doc) {
    WriteFile(path, std::string(doc.bytes().begin(), doc.bytes().end()));
    return path;
}

// A document of `paragraphs` paragraphs of German text in 437.
std::filesystem::path LongDocument(const ScratchDir &dir, int paragraphs) {
    build::Document doc;
    for (int f = 0; f < paragraphs / 100; ++f) {
        build::Text text;
        for (int p = 0; p < 100; ++p) text.Chars("Gr\x81\xE1" "e aus K\x94ln, Absatz " + std::to_string(p)).Paragraph({});
        doc.Add(build::WordFrame{.text = text.LineEnd()});
    }
    return Saved(dir / "long.fw3", doc);
}

TEST(CodePageSample, TheFirstPassStopsAtItsBounds) {
    ScratchDir dir;
    const std::filesystem::path doc = LongDocument(dir, 2000);
    const host::FilterLibrary filter(FW3_FILTER_LIBRARY);
    // The whole text: 2000 paragraphs of some 30 bytes.
    const std::string all = host::SampleText(filter, doc.string(), {.textBytes = size_t(1) << 30, .highBytes = 1u << 30});
    EXPECT_GT(all.size(), 50000u);
    EXPECT_NE(all.find("Gr\x81\xE1" "e aus K\x94ln, Absatz 99 "), std::string::npos);
    // A run of text may pass the bound by one run (4096 codes at most).
    const std::string few = host::SampleText(filter, doc.string(), {.textBytes = 1000, .highBytes = 1u << 30});
    EXPECT_GE(few.size(), 1000u);
    EXPECT_LT(few.size(), 1000u + 4096u);
    const std::string high = host::SampleText(filter, doc.string(), {.textBytes = size_t(1) << 30, .highBytes = 30});
    EXPECT_LT(high.size(), 1000u);
    EXPECT_EQ(all.rfind(high, 0), 0u) << "the sample is the text's start";
    // Events of any kind count: 300 of them are a few paragraphs (each a
    // paragraph's start, its text and its end).
    const std::string events =
        host::SampleText(filter, doc.string(), {.textBytes = size_t(1) << 30, .highBytes = 1u << 30, .events = 300});
    EXPECT_LT(events.size(), 100u * 40);
    EXPECT_GT(events.size(), 50u * 20);
    // A file that is no document gives no sample and no error.
    std::ofstream(dir / "empty.fw3").put('\0');
    EXPECT_EQ(host::SampleText(filter, (dir / "empty.fw3").string()), "");
}

TEST(CodePageSample, WordTextMayComeInRunsCutInsideWords) {
    const std::string bytes = In("850", "Søren Ørsted i Århus og Ålborg");
    host::TextSample sample;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        std::u16string run;
        for (size_t k = i; k < std::min(bytes.size(), i + 3); ++k)
            run += static_cast<char16_t>(static_cast<unsigned char>(bytes[k]));
        sample.Text(run, 0, host::RunKind::kText);
    }
    sample.EndParagraph();
    EXPECT_EQ(sample.text(), bytes + " ");
    EXPECT_EQ(Guesser().Guess(sample.text()).page, "850");
}

// Word text, a spreadsheet and a database in 850, each long enough for
// several pages, their names and fields outside ASCII too.
std::filesystem::path PagedDocument(const ScratchDir &dir) {
    build::Document doc;
    std::string words;
    for (int i = 0; i < 40; ++i) words += "K\x91re S\x9Bren " + std::to_string(i) + " i \x8Frhus\n\n";
    build::WordFrame text;
    text.text = build::Text::Plain(words);
    text.name = build::NameText("Brev til \x92r\x9B");
    doc.Add(text);
    build::Spreadsheet sheet;
    sheet.widths = {8, 8};
    for (int r = 0; r < 30; ++r)
        sheet.rows.push_back(build::Row{build::TextCell("B\x9Bger " + std::to_string(r)), build::TextCell("\x86l")});
    sheet.name = build::NameText("Regnskab");
    doc.Add(sheet);
    build::Database base;
    base.widths = {8, 8};
    base.names = {build::TextCell("Navn p\x86"), build::TextCell("By")};
    for (int r = 0; r < 30; ++r)
        base.records.push_back(build::Row{build::TextCell("J\x9Brgen " + std::to_string(r)), build::TextCell("S\x9B" "by")});
    base.name = build::NameText("Personer");
    doc.Add(base);
    return Saved(dir / "paged.fw3", doc);
}

TEST(CodePageSample, AReadingPageByPageTakesTheSampleOfAReadingToTheEnd) {
    ScratchDir dir;
    const std::filesystem::path doc = PagedDocument(dir);
    const host::FilterLibrary filter(FW3_FILTER_LIBRARY);
    const host::PageRule rule{.paragraphs = 3, .rows = 4, .characters = 100};
    auto paged = [&](const host::SampleLimits &limits, uint32_t *pages) {
        host::PagedDocument reading(filter, std::make_unique<host::InputFile>(doc.string()), doc.string(), rule);
        host::TextSample sample(limits);
        reading.ReadAll(sample, [&](uint32_t page) { *pages = page + 1; });
        return sample.text();
    };
    uint32_t pages = 0;
    const std::string whole = paged({}, &pages);
    EXPECT_GT(pages, 20u) << "a page begins inside each section";
    EXPECT_EQ(whole, host::SampleText(filter, doc.string()));
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = whole.find(what); at != std::string::npos; at = whole.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Brev til \x92r\x9B "), 1u) << "each section's name once";
    EXPECT_EQ(count("Navn p\x86 "), 1u) << "each field's name once";
    // Every bound on events, the pages' repeated sections and ends among
    // them: the same sample, cut at the same place.
    for (size_t events = 1; events < 600; ++events) {
        const host::SampleLimits limits{.events = events};
        ASSERT_EQ(paged(limits, &pages), host::SampleText(filter, doc.string(), limits)) << events;
    }
}

}  // namespace
}  // namespace fw3::clitest
