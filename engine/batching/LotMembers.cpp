/*
 * Manages the lots held by the manager: resetting them between analyses, taking in a lot from a
 * caller, finding the lots that hold a document, and merging levels through gvMergeRecordLevels.
 * mvAddLot sets the flag that makes a later mvResetAnalysis keep the lots while it clears the
 * other results.
 */
#include <unordered_set>
#include "batching/Batching.h"
#include "manager/UpgradeMgr.h"

void CUpgradeMgr::mvResetAnalysis()
{
    if (!m_lotsLoaded)
        m_lots.clear();
    m_internalBatches.clear();
    m_lockedFiles.clear();
    m_nonLatestReferences.clear();
    m_excludedFiles.clear();
    m_cyclicFiles.clear();
}

void CUpgradeMgr::mvAddLot(const Lot& lot)
{
    m_lots.push_back(lot);
    m_lotsLoaded = true;
}

bool CUpgradeMgr::mbIsInLot(const Lot& lot, std::int32_t documentId)
{
    for (const auto& level : lot)
        for (const auto& entry : level)
            if (entry.first == documentId)
                return true;
    return false;
}

bool CUpgradeMgr::mbIsInSeveralLots(std::int32_t documentId)
{
    // Stops at the second lot that holds the document; repeats inside one lot count once.
    int count = 0;
    for (const Lot& lot : m_lots)
        if (mbIsInLot(lot, documentId) && ++count == 2)
            return true;
    return false;
}

bool CUpgradeMgr::mbIsConcatenationDisabled()
{
    std::uint32_t value = 0;
    return mbGetToolDWORD(L"Disable Concatenation", value) && value == 1;
}

void CUpgradeMgr::mvMergeLevels(std::vector<Lot>& lots)
{
    for (Lot& lot : lots)
        mvMergeLevelsOfLot(lot);
}

void CUpgradeMgr::mvMergeLevelsOfLot(Lot& lot)
{
    gvMergeRecordLevels(*this, lot, m_workerCount);
}
