/* Chanvault: channel tables in memory, their file, and the parental-lock time test.
 *
 * Plain C exports. Results are 1 for success and 0 for failure, or a pointer that is null
 * on failure. Every record comes zero-filled from this library and goes back to it. */
#ifndef CHANVAULT_CHANVAULT_H
#define CHANVAULT_CHANVAULT_H

#include "chanvault/records.h"

#define CHANVAULT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a table file (version 10 or 20). Null when the file is missing, of another kind,
 * short or corrupt. Release the result with DeleTable. */
CHANVAULT_API FreqTable* GetDataFromFile(const char* path);

/* Writes `table` as a version-20 file, replacing any file at `path` only once the new one
 * is complete. A null table writes nothing; an empty path stands for "c:\frequence.tbl".
 * 1 when written; 0 when not, the old file left as it was and the reason in the last error
 * (ERROR_DISK_FULL for a full disk). */
CHANVAULT_API int WriteDataIntoFile(const FreqTable* table, const char* path);

CHANVAULT_API FreqTable* NewTable(void);     /* pageSize 166 */
CHANVAULT_API FreqPage* NewPage(void);       /* channelSize 152 */
CHANVAULT_API FreqChannel* NewChannel(void); /* programSize 158 */
CHANVAULT_API FreqProgram* NewProgram(void); /* no sub-records */

/* One operation under four names: releases exactly the block passed (a table, page,
 * channel, program or sub-record of this library), not what it points to. 0 for null. */
CHANVAULT_API int FreeTable(void* block);
CHANVAULT_API int Freepage(void* block);
CHANVAULT_API int FreeChannel(void* block);
CHANVAULT_API int FreeProgram(void* block);

/* Append a record whose next is null. AddNewPage sets the page's channelSize to 152,
 * AddNewChannel the channel's programSize to 160. 0 when an argument is null. */
CHANVAULT_API int AddNewPage(FreqTable* table, FreqPage* page);
CHANVAULT_API int AddNewChannel(FreqPage* page, FreqChannel* channel);
CHANVAULT_API int AddNewProgram(FreqChannel* channel, FreqProgram* program);

/* Remove and release the first record with the given ids (and all it holds). A non-zero
 * `renumber` ends with ReOrderSeq; DelePage always does. 0 when nothing matches. */
CHANVAULT_API int DeleProgram(FreqTable* table, int pageId, int channelId, int programId, int renumber);
CHANVAULT_API int DeleChannel(FreqTable* table, int pageId, int channelId, int renumber);
CHANVAULT_API int DelePage(FreqTable* table, int pageId);
/* Releases the table with every record and sub-record it holds. 0 for null. */
CHANVAULT_API int DeleTable(FreqTable* table);

/* Numbers pages, channels and programs 1..n at each level, sets the size fields to 168,
 * 152 and 160, and numbers the programs of each page 1..n in page order. */
CHANVAULT_API void ReOrderSeq(FreqTable* table);

/* 1 when the program is inside its lock window at the present local time. */
CHANVAULT_API int CheckThisProgramLockStatus(const FreqProgram* program);

#ifdef __cplusplus
}
#endif

#endif /* CHANVAULT_CHANVAULT_H */
