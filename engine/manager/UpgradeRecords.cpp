/*
 * Implements the first-reason rule and the lookups of the upgrade records. The three reason
 * setters share one helper and one stamp per entry, so they compete for a single reason per
 * internal batch. The lookups answer an unknown folder id or version number with an empty string
 * or null.
 */
#include "manager/UpgradeRecords.h"

namespace upgrade {
namespace {

bool gbSetReason(FileVersion& entry, std::uint32_t batchStamp, std::wstring& field, bool& flag,
                 const std::wstring& reason)
{
    // A check-out reason also blocks a later conversion reason with the same stamp. A new entry
    // holds stamp 0, so batch stamps must differ from 0.
    if (entry.reasonBatchStamp == batchStamp)
        return false;
    field = reason;
    flag = true;
    entry.reasonBatchStamp = batchStamp;
    return true;
}

}  // namespace

bool FileVersion::mbSetCheckOutReason(std::uint32_t batchStamp, const std::wstring& reason)
{
    return gbSetReason(*this, batchStamp, checkOutReason, checkOutFailed, reason);
}

bool FileVersion::mbSetConversionReason(std::uint32_t batchStamp, const std::wstring& reason)
{
    return gbSetReason(*this, batchStamp, conversionReason, conversionFailed, reason);
}

bool FileVersion::mbSetReplaceReason(std::uint32_t batchStamp, const std::wstring& reason)
{
    return gbSetReason(*this, batchStamp, replaceReason, replaceFailed, reason);
}

ConvFileInfo::ConvFileInfo()
{
    folderPaths.max_load_factor(1.0f);
    folderPaths.rehash(8);
}

std::wstring ConvFileInfo::msGetPath(std::int32_t id) const
{
    auto it = folderPaths.find(id);
    return it == folderPaths.end() ? std::wstring() : it->second;
}

VersionRefs* ConvFileInfo::mpoGetVersion(std::int32_t version) noexcept
{
    if (version < 1 || static_cast<std::size_t>(version) > versions.size())
        return nullptr;
    // Version 3 is versions[2]. The pointer holds only until the vector reallocates.
    return &versions[static_cast<std::size_t>(version) - 1];
}

const VersionRefs* ConvFileInfo::mpoGetVersion(std::int32_t version) const noexcept
{
    return const_cast<ConvFileInfo*>(this)->mpoGetVersion(version);
}

}  // namespace upgrade
