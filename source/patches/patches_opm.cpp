// OPM (VOPM text bank): voices of "@:" header and LFO, CH, M1, C1, M2 and C2 rows of decimal values.
// The YM2151 slots M1, C1, M2 and C2 play the roles of S1, S2, S3 and S4, so the rows are in logical
// order (inferred from the two chips' register layouts).

#include "patches/patches_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace patches::detail
{
namespace
{
struct RowKind
{
    const char* label;
    size_t values;
};

constexpr size_t rowCount = 6;
constexpr RowKind rowKinds[rowCount] = {{"LFO", 5}, {"CH", 7}, {"M1", 11}, {"C1", 11}, {"M2", 11}, {"C2", 11}};
constexpr size_t lfoRow = 0;
constexpr size_t chRow = 1;
constexpr size_t firstSlotRow = 2; // M1, C1, M2, C2: S1..S4
constexpr size_t maxValues = 11;
constexpr int maxDigits = 9; // keeps every value inside an int

using Rows = std::array<std::array<int, maxValues>, rowCount>;

class OpmReader
{
public:
    OpmReader(const uint8_t* data, size_t size)
        : p(data)
        , end(size)
    {
        if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            at = 3; // a UTF-8 byte order mark
        // DOS editors end a text file with 0x1A; whatever follows it is not text.
        end = static_cast<size_t>(std::find(p, p + size, 0x1A) - p);
    }

    // Each voice takes at least its five required rows of input, so the list is bounded by the size.
    std::vector<Patch> readAll()
    {
        std::vector<Patch> voices;
        skipSpaceAndComments();
        if (at >= end)
            fail("OPM: no voice in the text");
        while (at < end)
        {
            if (!atVoiceStart())
                failHere("expected a voice starting with @:, found " + describeHere());
            voices.push_back(readVoice(voices.size() + 1));
            skipSpaceAndComments();
        }
        return voices;
    }

private:
    const uint8_t* p;
    size_t end;
    size_t at = 0;
    int line = 1;

    [[noreturn]] void failHere(const std::string& what) const { failAt(line, what); }
    [[noreturn]] static void failAt(int where, const std::string& what)
    {
        fail("OPM: line " + std::to_string(where) + ": " + what);
    }

    bool atVoiceStart() const { return at + 1 < end && p[at] == '@' && p[at + 1] == ':'; }
    bool atComment() const { return at + 1 < end && p[at] == '/' && p[at + 1] == '/'; }
    static bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
    static bool isControl(int c) { return c < 0x20 || c == 0x7F; }
    static bool isBlankInName(int c) { return c == ' ' || isControl(c); }

    std::string describeHere() const
    {
        const int c = p[at];
        if (c >= 0x21 && c < 0x7F)
            return std::string("'") + static_cast<char>(c) + "'";
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        return std::string("byte ") + hex;
    }

    void skipSpaceAndComments()
    {
        while (at < end)
        {
            if (p[at] == '\n')
            {
                ++line;
                ++at;
            }
            else if (isBlank(p[at]))
                ++at;
            else if (atComment())
                while (at < end && p[at] != '\n')
                    ++at;
            else
                break;
        }
    }

    Patch readVoice(size_t number)
    {
        const auto voice = "OPM: voice " + std::to_string(number) + " ";
        const int headerLine = line;
        at += 2;
        while (at < end && isBlank(p[at]))
            ++at;
        while (at < end && std::isdigit(p[at]))
            ++at; // the voice's number in its bank, which a single patch does not keep

        // The name is the rest of the line, without a trailing comment or surrounding blanks. Control
        // characters read as blanks, so they are trimmed at the ends as blanks are.
        size_t nameStart = at;
        while (at < end && p[at] != '\n' && !atComment())
            ++at;
        size_t nameEnd = at;
        while (nameStart < nameEnd && isBlankInName(p[nameStart]))
            ++nameStart;
        while (nameEnd > nameStart && isBlankInName(p[nameEnd - 1]))
            --nameEnd;

        Rows rows{};
        std::array<bool, rowCount> seen{};
        for (skipSpaceAndComments(); at < end && !atVoiceStart(); skipSpaceAndComments())
        {
            const int rowLine = line;
            const size_t row = readRowLabel();
            if (seen[row])
                failHere(std::string("a second ") + rowKinds[row].label + ": row in one voice");
            seen[row] = true;
            for (size_t i = 0; i < rowKinds[row].values; ++i)
            {
                skipSpaceAndComments();
                if (!readNumber(rows[row][i]))
                    failAt(rowLine, std::string(rowKinds[row].label) + ": row ends after " + std::to_string(i) +
                                        " of its " + std::to_string(rowKinds[row].values) + " values");
            }
        }
        for (size_t row = 0; row < rowCount; ++row)
            if (row != lfoRow && !seen[row])
                fail(voice + "(line " + std::to_string(headerLine) + ") has no " + rowKinds[row].label + ": row");

        Patch patch;
        // Control characters inside the name read as blanks, as the writer writes them.
        for (size_t i = nameStart; i < nameEnd; ++i)
            patch.name += isControl(p[i]) ? ' ' : static_cast<char>(p[i]);
        // CH: PAN FL CON AMS PMS SLOT NE. PAN, SLOT, NE and the LFO row have no YM2612 counterpart.
        const auto& ch = rows[chRow];
        patch.fb = checked(ch[1], 7, voice + "CH FL");
        patch.alg = checked(ch[2], 7, voice + "CH CON");
        patch.ams = checked(ch[3], 3, voice + "CH AMS");
        patch.pms = checked(ch[4], 7, voice + "CH PMS");
        for (size_t slot = 0; slot < 4; ++slot)
        {
            // AR D1R D2R RR D1L TL KS MUL DT1 DT2 AME; DT2 has no counterpart.
            const auto& v = rows[firstSlotRow + slot];
            const auto where = voice + rowKinds[firstSlotRow + slot].label + " ";
            auto& op = patch.op[slot];
            op.ar = checked(v[0], 31, where + "AR");
            op.d1r = checked(v[1], 31, where + "D1R");
            op.d2r = checked(v[2], 31, where + "D2R");
            op.rr = checked(v[3], 15, where + "RR");
            op.sl = checked(v[4], 15, where + "D1L");
            op.tl = checked(v[5], 127, where + "TL");
            op.ks = checked(v[6], 3, where + "KS");
            op.mul = checked(v[7], 15, where + "MUL");
            op.dt = checked(v[8], 7, where + "DT1");
            op.am = v[10] != 0 ? 1 : 0;
        }
        return patch;
    }

    size_t readRowLabel()
    {
        const size_t start = at;
        while (at < end && std::isalnum(p[at]))
            ++at;
        if (at == start || at >= end || p[at] != ':')
        {
            at = start;
            failHere("expected a row such as CH: or M1:, found " + describeHere());
        }
        std::string label(p + start, p + at);
        ++at;
        for (auto& c : label)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (size_t row = 0; row < rowCount; ++row)
            if (label == rowKinds[row].label)
                return row;
        failHere("unknown row " + label.substr(0, 16) + ":");
    }

    // An optionally signed decimal; false, reading nothing, when there is none here.
    bool readNumber(int& value)
    {
        size_t i = at;
        const bool negative = i < end && p[i] == '-';
        if (i < end && (p[i] == '-' || p[i] == '+'))
            ++i;
        if (i >= end || !std::isdigit(p[i]))
            return false;
        int magnitude = 0;
        for (int digits = 0; i < end && std::isdigit(p[i]); ++i, ++digits)
        {
            if (digits == maxDigits)
                failHere("a number with more than " + std::to_string(maxDigits) + " digits");
            magnitude = magnitude * 10 + (p[i] - '0');
        }
        at = i;
        value = negative ? -magnitude : magnitude;
        return true;
    }
};

void appendRow(std::string& text, const char* label, std::initializer_list<int> values)
{
    char field[16];
    std::snprintf(field, sizeof field, "%-4s", label);
    text += field;
    for (const int v : values)
    {
        std::snprintf(field, sizeof field, " %3d", v);
        text += field;
    }
    text += '\n';
}
} // namespace

std::vector<Patch> readOpm(const uint8_t* data, size_t size)
{
    return OpmReader(data, size).readAll();
}

// One voice, numbered 0. The YM2151-only values are written neutral: LFO row all 0, PAN 192 (both
// outputs), SLOT 120 (all four slots), NE 0, DT2 0.
std::vector<uint8_t> writeOpm(const Patch& patch)
{
    // Line breaks would end the header and "//" would start a comment, so neither survives in the name.
    std::string name;
    for (const char c : patch.name)
    {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        name += (control || (c == '/' && !name.empty() && name.back() == '/')) ? ' ' : c;
    }

    std::string text = "@:0 " + name + "\n";
    appendRow(text, "LFO:", {0, 0, 0, 0, 0});
    appendRow(text, "CH:",
              {192, clampTo(patch.fb, 0, 7), clampTo(patch.alg, 0, 7), clampTo(patch.ams, 0, 3),
               clampTo(patch.pms, 0, 7), 120, 0});
    for (size_t slot = 0; slot < 4; ++slot)
    {
        const auto& op = patch.op[slot];
        const auto label = std::string(rowKinds[firstSlotRow + slot].label) + ":";
        appendRow(text, label.c_str(),
                  {clampTo(op.ar, 0, 31), clampTo(op.d1r, 0, 31), clampTo(op.d2r, 0, 31), clampTo(op.rr, 0, 15),
                   clampTo(op.sl, 0, 15), clampTo(op.tl, 0, 127), clampTo(op.ks, 0, 3), clampTo(op.mul, 0, 15),
                   clampTo(op.dt, 0, 7), 0, op.am != 0 ? 128 : 0});
    }
    return {text.begin(), text.end()};
}
} // namespace patches::detail
