/*
 * Looks up fixed instrument readings by the current page id and the contacts the probes touch;
 * nothing is calculated from the circuit. Both multimeter functions go through MeasureMeter, which
 * fills in defaults and lets the first matching row of the page overwrite them. The pointer
 * multimeter then applies a second table that ignores the page. The oscilloscope function uses its
 * own page table and also writes display settings back to the instrument. Each function returns a
 * heap object that the caller must delete, or null when the instrument or g_pMainControl is null.
 */
#include "control/CannedReadings.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "control/WirebayMain.h"

namespace {

using PageIds = std::array<std::u16string_view, 2>;

// The stock pages, two ids each.
constexpr PageIds PAGEID_NE555_LED = {u"564", u"1050"};
constexpr PageIds PAGEID_CD4069 = {u"37", u"1006"};
constexpr PageIds PAGEID_CD4013 = {u"1010", u"483"};
constexpr PageIds PAGEID_CD4060 = {u"550", u"1030"};
constexpr PageIds PAGEID_NE555_TRIPLE = {u"24", u"1002"};
constexpr PageIds PAGEID_CD4060_CD4013 = {u"546", u"1014"};

// What a multimeter row asks of the two contacts.
enum class EContacts {
    Pair,               // the two contacts listed, in either order
    BlackSetDifferent,  // a black contact other than the red one, and the red one listed
    BlackSet,           // a black contact, and the red one listed
};

struct CMeterRow {
    EContacts eContacts;
    // A Pair row needs at least two entries, because RowHolds reads indexes 0 and 1 unchecked. The
    // other kinds list red contacts only, in any number.
    std::vector<std::u16string_view> vecContacts;
    float fV;
    float fR;
};

struct CMeterPage {
    PageIds aIds;
    // On page 564, red on R3_2 with black on R3_1 meets the Pair row and reads 0 V and 510. With
    // black on any other contact the second row gives 5 V. In reverse order the second row would
    // also catch the pair.
    std::vector<CMeterRow> vecRows;  // the first row that holds gives the reading
};

const std::vector<CMeterPage>& MeterPages() {
    // Built once, on the first call. The string views stay valid because they point at literals.
    static const std::vector<CMeterPage> vecPages = {
        {PAGEID_NE555_LED,
         {{EContacts::Pair, {u"R3_1", u"R3_2"}, 0.0f, 510.0f},
          {EContacts::BlackSetDifferent, {u"NE555_3", u"R3_2", u"LED2_1"}, 5.0f, 510.0f}}},
        {PAGEID_CD4069,
         {{EContacts::BlackSetDifferent, {u"CD4069_1", u"CD4069_3", u"CD4069_5", u"CD4069_9"}, 5.0f, 1000.0f}}},
        {PAGEID_CD4013, {{EContacts::BlackSet, {u"CD4013_12", u"R2_1", u"R2_2"}, 5.0f, 1000.0f}}},
        {PAGEID_CD4060, {{EContacts::BlackSetDifferent, {u"CD4060_7", u"CD4060_9", u"CD4060_13"}, 5.0f, 1000.0f}}},
    };
    return vecPages;
}

// The pointer multimeter's own contacts, on every page.
struct CPointerContact {
    std::u16string_view strRed;
    float fV;
};
constexpr CPointerContact POINTER_CONTACTS[] = {
    {u"U1_2", 4.0f}, {u"U1_6", 4.6f}, {u"U1_9", 5.0f},  {u"U1_13", 5.6f},
    {u"U2_6", 6.0f}, {u"U2_9", 6.5f}, {u"U2_13", 7.0f}, {u"U2_3", 5.0f},
};

struct CScopeContact {
    std::u16string_view strRed;
    std::int32_t nFrequency;
};

struct CScopePage {
    PageIds aIds;
    std::vector<CScopeContact> vecContacts;  // the red contact only
    // Empty keeps the fV that the new reading was constructed with.
    std::optional<float> fV;                 // what a match sets besides the frequency
    int nDigitOption;
    // Empty keeps the 0 baseline set before the lookup.
    std::optional<float> fBaseline;
};

const std::vector<CScopePage>& ScopePages() {
    static const std::vector<CScopePage> vecPages = {
        {PAGEID_NE555_TRIPLE, {{u"NE555a_3", 2}, {u"NE555b_3", 20}, {u"NE555c_3", 80}}, 5.0f, 1, 5.0f},
        {PAGEID_CD4060_CD4013, {{u"CD4060_3", 30}, {u"CD4013_1", 30}}, std::nullopt, 0, std::nullopt},
    };
    return vecPages;
}

bool IsPage(const PageIds& aIds, std::u16string_view strPage) { return strPage == aIds[0] || strPage == aIds[1]; }

bool Listed(const std::vector<std::u16string_view>& vecContacts, std::u16string_view strContact) {
    for (std::u16string_view strListed : vecContacts)
        if (strListed == strContact) return true;
    return false;
}

bool RowHolds(const CMeterRow& row, const std::u16string& strRed, const std::u16string& strBlack) {
    switch (row.eContacts) {
        // Empty contacts cannot match here as long as the listed names are not empty.
        case EContacts::Pair:
            return (strRed == row.vecContacts[0] && strBlack == row.vecContacts[1]) ||
                   (strRed == row.vecContacts[1] && strBlack == row.vecContacts[0]);
        case EContacts::BlackSetDifferent:
            return !strBlack.empty() && strBlack != strRed && Listed(row.vecContacts, strRed);
        case EContacts::BlackSet:
            return !strBlack.empty() && Listed(row.vecContacts, strRed);
    }
    return false;
}

// The page id as the PageID property gives it.
std::u16string PageId() {
    ComBstr bstrPage;
    g_pMainControl->get_PageID(bstrPage.GetAddress());
    return bstrPage.Str();
}

// The reading of the multimeter page rows, over the defaults already in the block.
void ApplyMeterPages(const std::u16string& strPage, const std::u16string& strRed, const std::u16string& strBlack,
                     CMultimeterReading& reading) {
    for (const CMeterPage& page : MeterPages()) {
        if (!IsPage(page.aIds, strPage)) continue;
        for (const CMeterRow& row : page.vecRows) {
            if (!RowHolds(row, strRed, strBlack)) continue;
            reading.fV = row.fV;
            reading.fR = row.fR;
            reading.fA = 0.0f;
            return;
        }
        // The page was found but no row holds, so the defaults stay and no later page is tried.
        return;
    }
}

std::unique_ptr<CMultimeterReading> MeasureMeter(CMultimeter* pMeter, float fDefaultR, std::u16string* pstrRed,
                                                 std::u16string* pstrBlack) {
    pMeter->SetMode(2);
    const std::u16string strPage = PageId();
    *pstrRed = pMeter->GetRedPoint();
    *pstrBlack = pMeter->GetBlackPoint();
    auto pReading = std::make_unique<CMultimeterReading>();
    pReading->bDC = true;
    // This value survives when no row matches: 0 for the plain multimeter, -1 for the pointer one.
    pReading->fR = fDefaultR;
    ApplyMeterPages(strPage, *pstrRed, *pstrBlack, *pReading);
    return pReading;
}

}  // namespace

CMultimeterReading* MeasureMultimeter(CMultimeter* pMeter, int) {
    if (!pMeter || !g_pMainControl) return nullptr;
    std::u16string strRed, strBlack;
    return MeasureMeter(pMeter, 0.0f, &strRed, &strBlack).release();
}

CMultimeterReading* MeasurePointerMultimeter(CMultimeter* pMeter, int) {
    if (!pMeter || !g_pMainControl) return nullptr;
    std::u16string strRed, strBlack;
    std::unique_ptr<CMultimeterReading> pReading = MeasureMeter(pMeter, -1.0f, &strRed, &strBlack);
    // Runs after the page rows, so a match here replaces their result. The red contact alone picks
    // the voltage: red on U1_2 and black on U1_6 reads 4.0, and swapping the probes reads 4.6, not
    // a negative value.
    if (!strBlack.empty() && strBlack != strRed) {
        for (const CPointerContact& contact : POINTER_CONTACTS) {
            if (strRed != contact.strRed) continue;
            pReading->fV = contact.fV;
            pReading->fR = -1.0f;
            pReading->fA = 0.0f;
            break;
        }
    }
    return pReading.release();
}

// Only the red contact is read; the black one has no influence on the result.
COscilloscopeReading* MeasureOscilloscope(COscilloscope* pScope, int) {
    if (!pScope || !g_pMainControl) return nullptr;
    const std::u16string strPage = PageId();
    auto pReading = std::make_unique<COscilloscopeReading>();
    pReading->nFrequency = 20;
    // Both settings are reset before the lookup, so values from an earlier match do not linger
    // when this one finds nothing.
    pScope->SetDigitOption(2);
    pScope->SetBaseline(0.0f);
    const std::u16string strRed = pScope->GetRedPoint();
    for (const CScopePage& page : ScopePages()) {
        if (!IsPage(page.aIds, strPage)) continue;
        for (const CScopeContact& contact : page.vecContacts) {
            if (strRed != contact.strRed) continue;
            // On page 24, red on NE555b_3 gives frequency 20, fV 5, digit option 1 and baseline 5.
            // On page 546, CD4060_3 gives frequency 30 and digit option 0, leaving fV and the
            // baseline alone.
            pReading->nFrequency = contact.nFrequency;
            if (page.fV) pReading->fV = *page.fV;
            pScope->SetDigitOption(page.nDigitOption);
            if (page.fBaseline) pScope->SetBaseline(*page.fBaseline);
            break;
        }
        break;
    }
    return pReading.release();
}
