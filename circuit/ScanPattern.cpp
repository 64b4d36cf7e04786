/*
 * Matches UTF-16 text against a scanf-style pattern and stores what the conversions find through
 * typed pointers. One loop walks the format and the text with two positions that only move
 * forward; blanks, literals and conversions each advance them, and the first mismatch ends the
 * scan with the count so far. Decimal numbers go through one shared reader, whose outcomes become
 * a count, or -1 when the text ran out before anything was assigned. The same reader serves the
 * single-number entry point.
 */
#include "circuit/ScanPattern.h"

#include <climits>
#include <cstddef>

namespace {

enum class EDecimal { Read, NoNumber, EndOfText };

// A "%d" conversion at nIn: blanks, a sign, digits, saturating at the 32-bit limits. On Read nIn
// is past the digits.
EDecimal ReadDecimal(std::u16string_view input, std::size_t& nIn, std::int32_t& nValue) {
    while (nIn < input.size() && IsScanBlank(input[nIn])) ++nIn;
    if (nIn >= input.size()) return EDecimal::EndOfText;
    std::size_t nPos = nIn;
    bool bNegative = false;
    if (input[nPos] == u'+' || input[nPos] == u'-') {
        bNegative = input[nPos] == u'-';
        ++nPos;
    }
    // A sign with no digit after it is no number: nIn stays on the sign and nValue is untouched,
    // so the caller keeps its earlier value.
    if (nPos >= input.size() || input[nPos] < u'0' || input[nPos] > u'9') return EDecimal::NoNumber;
    long long llValue = 0;
    while (nPos < input.size() && input[nPos] >= u'0' && input[nPos] <= u'9') {
        // The value stops growing once it is past 2147483648, so it never exceeds 21474836489 and
        // a digit run of any length cannot overflow it; the remaining digits are still consumed.
        if (llValue <= static_cast<long long>(INT_MAX) + 1) llValue = llValue * 10 + (input[nPos] - u'0');
        ++nPos;
    }
    if (bNegative) llValue = -llValue;
    if (llValue > INT_MAX) llValue = INT_MAX;
    if (llValue < INT_MIN) llValue = INT_MIN;
    nIn = nPos;
    nValue = static_cast<std::int32_t>(llValue);
    return EDecimal::Read;
}

// Members are compared literally, so a '-' in the set is an ordinary member and no range is
// expanded.
bool InSet(std::u16string_view set, bool bNegated, char16_t ch) {
    bool bFound = set.find(ch) != std::u16string_view::npos;
    return bNegated ? !bFound : bFound;
}

}  // namespace

int ScanPattern(std::u16string_view input, std::u16string_view format, std::initializer_list<ScanTarget> targets) {
    const ScanTarget* vecTargets = targets.begin();
    const std::size_t nTargets = targets.size();
    std::size_t nIn = 0, nFmt = 0, nNext = 0;
    int nAssigned = 0;
    // An input failure (the text ran out) before the first conversion gives -1.
    auto InputFailure = [&]() { return nAssigned == 0 ? -1 : nAssigned; };
    // Stores input[nIn, nPos) in the next target (when it takes text) and moves past it.
    auto StoreText = [&](std::size_t nPos) {
        // A missing target, or one of the other kind, stores nothing, yet the conversion still
        // advances nNext and the count.
        if (nNext < nTargets)
            if (auto* p = std::get_if<std::u16string*>(&vecTargets[nNext])) (*p)->assign(input.substr(nIn, nPos - nIn));
        nIn = nPos;
        ++nNext;
        ++nAssigned;
    };

    while (nFmt < format.size()) {
        char16_t f = format[nFmt];
        if (IsScanBlank(f)) {
            while (nFmt < format.size() && IsScanBlank(format[nFmt])) ++nFmt;
            while (nIn < input.size() && IsScanBlank(input[nIn])) ++nIn;
            continue;
        }
        if (f != u'%' || (nFmt + 1 < format.size() && format[nFmt + 1] == u'%')) {
            if (f == u'%') ++nFmt;  // "%%" stands for one '%'
            // "%d,%d" on "5" ends here with 1, at the missing comma.
            if (nIn >= input.size()) return InputFailure();
            if (input[nIn] != format[nFmt]) return nAssigned;
            ++nIn;
            ++nFmt;
            continue;
        }
        ++nFmt;
        if (nFmt >= format.size()) return nAssigned;
        char16_t conv = format[nFmt++];
        if (conv == u'd') {
            std::int32_t nValue = 0;
            EDecimal eRead = ReadDecimal(input, nIn, nValue);
            if (eRead == EDecimal::EndOfText) return InputFailure();
            if (eRead == EDecimal::NoNumber) return nAssigned;
            if (nNext < nTargets)
                if (auto* p = std::get_if<std::int32_t*>(&vecTargets[nNext])) **p = nValue;
            ++nNext;
            ++nAssigned;
        } else if (conv == u's') {
            while (nIn < input.size() && IsScanBlank(input[nIn])) ++nIn;
            if (nIn >= input.size()) return InputFailure();
            std::size_t nPos = nIn;
            while (nPos < input.size() && !IsScanBlank(input[nPos])) ++nPos;
            StoreText(nPos);
        } else if (conv == u'[') {
            // Unlike "%d" and "%s", a set does not skip blanks first.
            bool bNegated = false;
            if (nFmt < format.size() && format[nFmt] == u'^') {
                bNegated = true;
                ++nFmt;
            }
            std::size_t nSetStart = nFmt;
            if (nFmt < format.size() && format[nFmt] == u']') ++nFmt;  // a leading ']' belongs to the set
            while (nFmt < format.size() && format[nFmt] != u']') ++nFmt;
            std::u16string_view set = format.substr(nSetStart, nFmt - nSetStart);
            if (nFmt < format.size()) ++nFmt;
            if (nIn >= input.size()) return InputFailure();
            std::size_t nPos = nIn;
            while (nPos < input.size() && InSet(set, bNegated, input[nPos])) ++nPos;
            // An empty match fails the conversion: "%[^,],%[^,]" on "a,,b" gives 1.
            if (nPos == nIn) return nAssigned;
            StoreText(nPos);
        } else {
            return nAssigned;  // no other conversion is used
        }
    }
    return nAssigned;
}

// nValue changes only when the result is 1; AppendNumberList depends on that.
int ScanInt(std::u16string_view input, std::int32_t& nValue) {
    std::size_t nIn = 0;
    switch (ReadDecimal(input, nIn, nValue)) {
        case EDecimal::Read:
            return 1;
        case EDecimal::NoNumber:
            return 0;
        default:
            return -1;
    }
}
