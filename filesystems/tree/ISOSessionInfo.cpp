/*
 * Moves the settings of an ISO 9660 session between this object and the fixed-size fields of the
 * host's ISOInfoEx record. Taking a record in is a merge: texts and flags marked as not defined,
 * and a level out of range, leave the present setting as it was, while date bytes are copied in
 * any case. Writing a record out fills its fields from the settings.
 */
#include "filesystems/tree/ISOSessionInfo.h"

#include <cstring>

#include "filesystems/tree/RecordText.h"
#include "foundation/KTime.h"

namespace {

void TakeText(KString& setting, const char* field, std::size_t size)
{
    // The size is passed along because the array has decayed to a pointer here; the callers take
    // it with sizeof on the record's field.
    KString text = ReadRecordText(field, size);
    if (text != kNotDefinedText)
        setting = text;
}

void TakeFlag(bool& setting, std::uint8_t flag)
{
    // Any other nonzero byte counts as true, and goes out again as 1.
    if (flag != kNotDefinedFlag)
        setting = flag != 0;
}

void TakeDate(ISOSessionInfo::DatedSlot& slot, std::uint8_t set, const std::uint8_t* date)
{
    // The two halves are independent: with the not-defined flag, set stays as it was, but the date
    // bytes are still replaced.
    TakeFlag(slot.set, set);
    std::memcpy(slot.date, date, kDateRecordSize);
}

void PutDate(const ISOSessionInfo::DatedSlot& slot, std::uint8_t& set, std::uint8_t* date)
{
    set = slot.set ? 1 : 0;
    std::memcpy(date, slot.date, kDateRecordSize);
}

}  // namespace

ISOSessionInfo::ISOSessionInfo()
{
    std::uint8_t now[kDateRecordSize];
    // One clock reading serves all four slots, so a new object's dates are equal; the set flags
    // are not touched here.
    MakeDateRecord(KTime::Now().GetTime(), now);
    for (DatedSlot* slot : {&creation, &modification, &expiration, &effective})
        std::memcpy(slot->date, now, kDateRecordSize);
}

void ISOSessionInfo::FromISOInfoEx(const ISOInfoEx& record)
{
    TakeText(abstractFileId, record.abstractFileId, sizeof record.abstractFileId);
    TakeText(applicationId, record.applicationId, sizeof record.applicationId);
    TakeText(bibliographicFileId, record.bibliographicFileId, sizeof record.bibliographicFileId);
    TakeText(copyrightFileId, record.copyrightFileId, sizeof record.copyrightFileId);
    TakeText(dataPreparerId, record.dataPreparerId, sizeof record.dataPreparerId);
    TakeText(publisherId, record.publisherId, sizeof record.publisherId);
    TakeText(volumeSetId, record.volumeSetId, sizeof record.volumeSetId);
    TakeText(systemId, record.systemId, sizeof record.systemId);
    TakeFlag(addVersion, record.addVersion);
    // A level outside 1 to 4, such as 0 or 5, keeps the present one.
    if (record.level >= 1 && record.level <= 4)
        level = record.level;
    TakeFlag(relaxedDepth, record.relaxedDepth);
    TakeFlag(allowLowerCase, record.allowLowerCase);
    TakeFlag(longNames, record.longNames);
    TakeFlag(longJoliet, record.longJoliet);
    TakeDate(creation, record.creationDateSet, record.creationDate);
    TakeDate(modification, record.modificationDateSet, record.modificationDate);
    TakeDate(expiration, record.expirationDateSet, record.expirationDate);
    TakeDate(effective, record.effectiveDateSet, record.effectiveDate);
}

void ISOSessionInfo::ToISOInfoEx(ISOInfoEx& record) const
{
    // Has to cover the same fields as FromISOInfoEx; a setting left out of one of them would be
    // lost on the way through a record.
    WriteRecordText(record.abstractFileId, sizeof record.abstractFileId, abstractFileId, false);
    WriteRecordText(record.applicationId, sizeof record.applicationId, applicationId, false);
    WriteRecordText(record.bibliographicFileId, sizeof record.bibliographicFileId, bibliographicFileId, false);
    WriteRecordText(record.copyrightFileId, sizeof record.copyrightFileId, copyrightFileId, false);
    WriteRecordText(record.dataPreparerId, sizeof record.dataPreparerId, dataPreparerId, false);
    WriteRecordText(record.publisherId, sizeof record.publisherId, publisherId, false);
    WriteRecordText(record.volumeSetId, sizeof record.volumeSetId, volumeSetId, false);
    WriteRecordText(record.systemId, sizeof record.systemId, systemId, false);
    record.addVersion = addVersion ? 1 : 0;
    record.level = level;
    record.relaxedDepth = relaxedDepth ? 1 : 0;
    record.allowLowerCase = allowLowerCase ? 1 : 0;
    record.longNames = longNames ? 1 : 0;
    record.longJoliet = longJoliet ? 1 : 0;
    PutDate(creation, record.creationDateSet, record.creationDate);
    PutDate(modification, record.modificationDateSet, record.modificationDate);
    PutDate(expiration, record.expirationDateSet, record.expirationDate);
    PutDate(effective, record.effectiveDateSet, record.effectiveDate);
}
