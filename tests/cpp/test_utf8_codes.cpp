// The coding of character strings: UTF-8 decoding (well-formed input only)
// and the ranking of the distinct code points in both code forms, with the
// free slots after the first string that a text's sentinel takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8_codes.h"

namespace {

std::string Encode(unsigned cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Decodes s into room for CountUtf8Chars(s) values and one guard, which
// must stay untouched whether or not s is well-formed.
bool Decode(const std::string& s, std::vector<int>* out)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t room = tolmaric::CountUtf8Chars(b, s.size());
    out->assign(room + 1, -1);
    std::size_t count = 0;
    const bool ok = tolmaric::DecodeUtf8(b, s.size(), out->data(), &count);
    EXPECT_EQ((*out)[room], -1) << s;
    if (ok) EXPECT_EQ(count, room) << s;
    out->resize(ok ? count : 0);
    return ok;
}

}  // namespace

TEST(Utf8Codes, DecodesEveryFormAndRefusesMalformedInput)
{
    // Code points at the edges of each length and of the surrogates, and a
    // stride through the rest, all in one string.
    std::vector<int> want;
    std::string text;
    for (unsigned cp = 1; cp < tolmaric::kCodePoints; cp += (cp % 0x800 < 3 || cp % 0x800 > 0x7FD) ? 1 : 251) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        want.push_back(static_cast<int>(cp));
        text += Encode(cp);
    }
    for (unsigned cp : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        want.push_back(static_cast<int>(cp));
        text += Encode(cp);
    }
    std::vector<int> got;
    ASSERT_TRUE(Decode(text, &got));
    EXPECT_EQ(got, want);

    const std::vector<std::string> bad = {
        "\x80", "a\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80",
        "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xFF", "\xE2\x82", "ab\xF0\x9F\x98", "\xC3\x28", "\xE2\x28\xA1"};
    for (const std::string& s : bad) EXPECT_FALSE(Decode(s, &got)) << s;
}

namespace {

struct Coded {
    long distinct;
    std::vector<int> codes, lens, alphabet;
};

// The strings coded as the entries lay them out: string k at its own
// offset, `gap` free slots after the first string (a text's sentinel).
Coded CodeAll(const std::vector<std::string>& s, std::size_t gap, tolmaric::CodeForm form)
{
    std::vector<const char*> ptr;
    std::vector<std::size_t> bytes;
    for (const std::string& t : s) {
        ptr.push_back(t.c_str());
        bytes.push_back(t.size());
    }
    Coded c;
    c.lens.assign(s.size(), -1);
    const double total = tolmaric::CountUtf8Strings(ptr.data(), bytes.data(), s.size(), c.lens.data(), nullptr);
    c.codes.assign(static_cast<std::size_t>(total) + gap, -7);
    std::vector<int*> dest;
    std::size_t at = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        dest.push_back(c.codes.data() + at);
        at += static_cast<std::size_t>(c.lens[k]) + (k == 0 ? gap : 0);
    }
    c.alphabet.assign(static_cast<std::size_t>(total), -1);
    c.distinct = tolmaric::CodeUtf8Strings(ptr.data(), bytes.data(), c.lens.data(), s.size(), dest.data(), form,
                                           c.alphabet.data(), nullptr);
    if (c.distinct >= 0) c.alphabet.resize(static_cast<std::size_t>(c.distinct));
    return c;
}

}  // namespace

TEST(Utf8Codes, RanksTheDistinctCodePointsInBothForms)
{
    using tolmaric::CodeForm;
    // 13 distinct characters a..k, alpha, U+1F600 (ranks 0..12): the word
    // form is r + 1, skipping 10 from rank 9 on.
    const std::vector<std::string> s = {"dcba", "", "\xCE\xB1" "efghijk" "\xF0\x9F\x98\x80", "a"};
    const std::vector<int> alphabet = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0x3B1, 0x1F600};
    const std::vector<int> dense = {3, 2, 1, 0, 11, 4, 5, 6, 7, 8, 9, 10, 12, 0};
    for (std::size_t gap : {0u, 1u}) {
        for (CodeForm form : {CodeForm::kDense, CodeForm::kWord}) {
            const Coded c = CodeAll(s, gap, form);
            ASSERT_EQ(c.distinct, 13);
            EXPECT_EQ(c.lens, (std::vector<int>{4, 0, 9, 1}));
            EXPECT_EQ(c.alphabet, alphabet);
            std::vector<int> want;
            for (std::size_t i = 0; i < dense.size(); ++i) {
                if (i == 4) want.insert(want.end(), gap, -7);  // the free slot after the first string
                const int r = dense[i];
                want.push_back(form == CodeForm::kDense ? r : r + 1 + (r >= 9));
            }
            EXPECT_EQ(c.codes, want) << "gap " << gap;
        }
    }
    // No strings, and empty ones.
    EXPECT_EQ(CodeAll({}, 0, CodeForm::kDense).distinct, 0);
    EXPECT_EQ(CodeAll({"", ""}, 1, CodeForm::kWord).distinct, 0);
    // A malformed string anywhere: not coded (its bytes that do not continue
    // a character are counted; no more values are written).
    const Coded bad = CodeAll({"ab", "c\xC0\x80", "\xE2\x82"}, 0, CodeForm::kDense);
    EXPECT_EQ(bad.lens, (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(bad.distinct, -1);
}

TEST(Utf8Codes, TheWordFormTakesAtMost65534Symbols)
{
    std::string text;
    for (unsigned cp = 1; cp <= tolmaric::kMaxWordSymbols; ++cp) text += Encode(cp < 0xD800 ? cp : cp + 0x800);
    EXPECT_EQ(CodeAll({text}, 0, tolmaric::CodeForm::kWord).distinct, 65534);
    text += Encode(0x10FFFF);
    EXPECT_EQ(CodeAll({text}, 0, tolmaric::CodeForm::kWord).distinct, -1);
    const Coded c = CodeAll({text, "a"}, 0, tolmaric::CodeForm::kDense);
    ASSERT_EQ(c.distinct, 65535);
    EXPECT_EQ(c.codes[65534], 65534);
    EXPECT_EQ(c.codes[65535], 'a' - 1);
}
