/* The hostile host's table "values": host values beyond the fields they land
 * in. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* Puts values just out of range, and others that fit, through four setters of one session and
   compares the answers. The helpers fill a record with valid values and then change one field, so
   that the answer turns on that field alone. The table function starts the session and adds a file
   first, then runs its arrays of cases in turn. Boot fields, file times and passwords out of range
   must be refused with 2, whereas an ISO date must be accepted and its field brought into range,
   which is why that helper also reads it back. */
static int BootWith(int field, int32_t value)
{
    BootInfoEx info;
    GetBootInfoEx(&info);
    info.loadSegment = 0x07C0;
    info.platformId = 0;
    info.mediaType = 0;
    info.sectorCount = 4;
    switch (field) {
    case 0:
        info.loadSegment = value;
        break;
    case 1:
        info.platformId = value;
        break;
    case 2:
        info.mediaType = value;
        break;
    default:
        info.sectorCount = value;
        break;
    }
    return SetBootInfoEx(info);
}

/* Indexes the date as six bytes in a row from YearsSince1900: 1 is the month, 2 the day, 5 the
   second. A field added or moved in FileDateTime would shift the cases. */
static int TimesWith(int field, uint8_t value)
{
    FileDateTime time = {121, 4, 30, 23, 59, 59};
    uint8_t* fields = &time.YearsSince1900;
    fields[field] = value;
    return SetFileTimes("\\one.txt", &time, &time, &time);
}

/* Answers for the password under test only; the second call's answer is dropped. */
static int PasswordOf(const char* password)
{
    CompressEncrypt record;
    int result;
    memset(&record, 0, sizeof record);
    record.Compress = 0;
    record.Encrypt = 1;
    record.Password = password;
    result = SetCompressEncrypt(record);
    /* Encryption goes off again so that no case leaves its password set for the next one. */
    record.Encrypt = 0;
    record.Password = NULL;
    SetCompressEncrypt(record);
    return result;
}

static int IsoDateWith(int field, uint8_t value, uint8_t* stored)
{
    ISOInfoEx info;
    int result;
    GetISOInfoEx(&info);
    info.creationDateSet = 1;
    info.creationDate[0] = 121;
    info.creationDate[1] = 2;
    info.creationDate[2] = 28;
    info.creationDate[3] = 10;
    info.creationDate[4] = 20;
    info.creationDate[5] = 30;
    info.creationDate[field] = value;
    result = SetISOInfoEx(info);
    /* Read afresh into the same record, so that stored is what was kept and not what was sent. */
    GetISOInfoEx(&info);
    *stored = info.creationDate[field];
    return result;
}

void ValuesTable(void)
{
    /* 256 cut to a byte, or 0x10000 cut to 16 bits, would be 0: the check has to see the value at
       its full width. */
    static const struct {
        const char* name;
        int field;
        int32_t value;
        int expected;
    } boot[] = {{"load segment 0x10000", 0, 0x10000, 2},
                {"load segment 0xFFFF", 0, 0xFFFF, 0},
                {"platform 256", 1, 256, 2},
                {"platform 0xEF", 1, 0xEF, 0},
                {"media type 5", 2, 5, 2},
                {"media type 4", 2, 4, 0},
                {"sector count 0x10000", 3, 0x10000, 2},
                {"sector count 0xFFFF", 3, 0xFFFF, 0}};
    /* A value in a field of a date: the answer, or the field as it is stored. */
    typedef struct {
        const char* name;
        int field;
        uint8_t value;
        int expected;
    } DateCase;
    /* Day 31 is refused because TimesWith's month is April. */
    static const DateCase times[] = {{"month 13", 1, 13, 2},        {"month 0", 1, 0, 2},     {"day 0", 2, 0, 2},
                                     {"day 31 of April", 2, 31, 2}, {"hour 24", 3, 24, 2},    {"minute 60", 4, 60, 2},
                                     {"second 60", 5, 60, 2},       {"a real date", 2, 30, 0}};
    /* In "\xFFword" the escape ends at the w, which is no hex digit; a letter from a to f there
       would be taken into it. */
    static const struct {
        const char* name;
        const char* password;
        int expected;
    } passwords[] = {{"stray byte", "pass\xFFword", 2},
                     {"overlong slash", "\xC0\xAF", 2},
                     {"surrogate", "\xED\xA0\x80", 2},
                     {"cut sequence", "caf\xC3", 2},
                     {"UTF-8", "caf\xC3\xA9", 0}};
    /* The year is 121, so 2021 and no leap year: day 30 of February is stored as 28. */
    static const DateCase isoDates[] = {{"month 13", 1, 13, 12},  {"day 30 of February", 2, 30, 28},
                                        {"hour 25", 3, 25, 23},   {"minute 99", 4, 99, 59},
                                        {"second 61", 5, 61, 59}, {"a real day", 2, 27, 27}};
    char path[PATH_MAX];
    /* Outlives the loops because currentCase points into it. */
    char name[128];
    size_t i;
    Watchdog(120);
    currentCase = "set-up";
    WriteFile("one.txt", 100, 1);
    if (!Start())
        return;
    PathOf(path, "one.txt");
    /* TimesWith names this entry, so it must be there before the file times are set. */
    Expect("AddFile", AddLocalFile(path, "one.txt"), 0);
    for (i = 0; i < sizeof boot / sizeof boot[0]; ++i) {
        snprintf(name, sizeof name, "SetBootInfoEx %s", boot[i].name);
        currentCase = name;
        Expect("SetBootInfoEx", BootWith(boot[i].field, boot[i].value), boot[i].expected);
    }
    for (i = 0; i < sizeof times / sizeof times[0]; ++i) {
        snprintf(name, sizeof name, "SetFileTimes %s", times[i].name);
        currentCase = name;
        Expect("SetFileTimes", TimesWith(times[i].field, times[i].value), times[i].expected);
    }
    for (i = 0; i < sizeof passwords / sizeof passwords[0]; ++i) {
        snprintf(name, sizeof name, "SetCompressEncrypt %s", passwords[i].name);
        currentCase = name;
        Expect("SetCompressEncrypt", PasswordOf(passwords[i].password), passwords[i].expected);
    }
    for (i = 0; i < sizeof isoDates / sizeof isoDates[0]; ++i) {
        uint8_t stored = 0;
        snprintf(name, sizeof name, "SetISOInfoEx creation date %s", isoDates[i].name);
        currentCase = name;
        Expect("SetISOInfoEx", IsoDateWith(isoDates[i].field, isoDates[i].value, &stored), 0);
        Expect("the stored field", stored, isoDates[i].expected);
    }
    currentCase = "tear-down";
    Stop();
}
