/* Clustora: the user's program groups and their file.
 *
 * Plain C exports. The library keeps one piece of state, the group file loaded by
 * OpenGroupDataBaseFile until GetGroupInfo builds it into records or
 * WriteGroupDataBaseFile discards it; it is not safe for concurrent use. */
#ifndef CLUSTORA_CLUSTORA_H
#define CLUSTORA_CLUSTORA_H

#include "clustora/records.h"

#define CLUSTORA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Loads a group file. A missing file changes nothing; a file of another kind, one shorter
 * than the header, or one of exactly 28 bytes (no groups) leaves nothing loaded. */
CLUSTORA_API void OpenGroupDataBaseFile(const char* path);

/* The number of groups of the loaded file; 0 when none is loaded. */
CLUSTORA_API int GetGroupNumb(void);

/* Appends the loaded file's groups to `index` and releases the loaded file. 1 on success
 * or when nothing is loaded (index untouched); 0 when the file is corrupt, in which case
 * the groups read completely before the fault stay in the index. */
CLUSTORA_API int GetGroupInfo(GroupIndex* index);

/* Writes `index` as a group file, replacing any file at `path` only once the new one is
 * complete; discards a loaded file. 1, or 0 when nothing could be written (the reason in
 * the last error, ERROR_DISK_FULL for a full disk). */
CLUSTORA_API int WriteGroupDataBaseFile(const char* path, const GroupIndex* index);

/* Releases every group and reference of `index` and zeroes its fields; the index itself
 * stays with its owner. A null index is ignored. */
CLUSTORA_API void FreeGroupIndex(GroupIndex* index);

/* One operation under two names: releases the block passed (a group, a reference or an
 * index of this library) if it is not null. */
CLUSTORA_API void FreeOneGroup(void* block);
CLUSTORA_API void FreeOneGProgram(void* block);

/* Zero-filled records; null when memory runs out. */
CLUSTORA_API GroupEntry* NewOneGroup(void);
CLUSTORA_API GroupProgramRef* NewOneGProgram(void);
CLUSTORA_API GroupIndex* NewGroupIndex(void);

#ifdef __cplusplus
}
#endif

#endif /* CLUSTORA_CLUSTORA_H */
