/* The records of the program groups in memory.
 *
 * A group is a named list of programs of one page of the channel table; it refers to each
 * program by its programNumber. Each list owner keeps a count, a first and a last element;
 * the last element's next is null. */
#ifndef CLUSTORA_RECORDS_H
#define CLUSTORA_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A group name holds up to 50 bytes: zero-terminated when shorter, unterminated when it
 * fills the field. Read it with GroupNameLength, never as a zero-terminated string. */
#define GROUP_NAME_BYTES 50
#define GROUP_SPARE_BYTES 6

/* Group kinds of GroupEntry.kind. */
#define GROUP_KIND_QUICK_SCAN 0 /* the group a quick scan of the page builds and updates */
#define GROUP_KIND_OTHER 1      /* an all-channel-scan or user group */

/* One member of a group. */
typedef struct GroupProgramRef {
  uint16_t programNumber; /* low 16 bits of a FreqProgram.programNumber of the group's page */
  struct GroupProgramRef* next;
} GroupProgramRef;

/* One group. Ids and page ids travel in one byte in the file, so they range 0..255. */
typedef struct GroupEntry {
  uint16_t id;
  char name[GROUP_NAME_BYTES];   /* terminated only when shorter than the field */
  int32_t pageId;                /* id of the FreqPage the group belongs to */
  int32_t kind;                  /* GROUP_KIND_*; only the lowest bit is stored */
  char spare[GROUP_SPARE_BYTES]; /* stored and written back unchanged */
  uint16_t refCount;
  GroupProgramRef* firstRef;
  GroupProgramRef* lastRef;
  struct GroupEntry* next;
} GroupEntry;

/* The group list; owned by the caller, who may allocate it himself. */
typedef struct GroupIndex {
  uint16_t groupCount;
  uint16_t currentGroupId; /* id of the group the user last chose */
  GroupEntry* firstGroup;
  GroupEntry* currentGroup; /* the group whose id is currentGroupId, or null */
  GroupEntry* lastGroup;
} GroupIndex;

/* The length of the text in a group name: up to its terminator, at most the field. */
static inline int32_t GroupNameLength(const char name[GROUP_NAME_BYTES]) {
  int32_t length = 0;
  while (length < GROUP_NAME_BYTES && name[length] != '\0') ++length;
  return length;
}

#ifdef __cplusplus
}
#endif

#endif /* CLUSTORA_RECORDS_H */
