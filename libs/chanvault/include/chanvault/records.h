/* The records of a channel table in memory.
 *
 * A table holds pages (frequency plans), a page holds channels (multiplexes), a channel
 * holds programs (services). Every list owner keeps a count, a first and a last element;
 * the count equals the number of elements and the last element's next is null. Records are
 * allocated zero-filled by Chanvault and released by it; the TV program copies them field
 * for field and reads them in place, so both use this one definition. */
#ifndef CHANVAULT_RECORDS_H
#define CHANVAULT_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Owned by one FreqProgram: the service's values as the demultiplexer reports them. */
typedef struct ProgramServiceInfo {
  int32_t transportStreamId;
  int32_t originalNetworkId;
  int32_t eitSchedule;         /* EIT schedule flag, 0 or 1 */
  int32_t eitPresentFollowing; /* EIT present/following flag, 0 or 1 */
  int32_t serviceId;
} ProgramServiceInfo;

/* Owned by one FreqProgram. */
typedef struct ProgramExtraInfo {
  int32_t teletextPid;
  int32_t teletextLanguage; /* ISO 639 code, three letters, the first in the highest byte */
} ProgramExtraInfo;

/* Password text: up to 6 characters and a terminator in memory; the file keeps 6 bytes. */
#define FREQ_PASSWORD_CHARS 6
/* Name fields hold up to 100 bytes of text: zero-terminated when shorter, unterminated
 * when the name fills the field (a service name from the broadcast may). Read a name
 * with FreqNameLength, never as a zero-terminated string. */
#define FREQ_NAME_BYTES 100

/* Lock modes of FreqProgram.lockMode. */
#define FREQ_LOCK_NONE 0
#define FREQ_LOCK_DAILY 1
#define FREQ_LOCK_WEEKLY 2
#define FREQ_LOCK_MONTHLY 3
#define FREQ_LOCK_ALWAYS 4

/* One service of a multiplex. */
typedef struct FreqProgram {
  int32_t id;                 /* the demultiplexer's 1-based program index in the multiplex */
  char name[FREQ_NAME_BYTES]; /* service name, terminated only when shorter than the field */
  int32_t pageId;             /* id of the owning page */
  int32_t channelId;          /* id of the owning channel */
  int32_t programNumber;      /* the number users, groups and settings know the program by */
  int32_t videoPid;           /* 0: a radio program */
  int32_t audioPid;
  int32_t scrambled;       /* non-zero when scrambled */
  int32_t lockMode;        /* FREQ_LOCK_* */
  int32_t lockDays;        /* weekly: bit n = day n of the week (bit 0 Sunday); monthly: bit n = day n + 1 */
  int32_t lockStartHour;   /* 0..23 */
  int32_t lockStartMinute; /* 0..59 */
  int32_t lockMinutes;     /* length of the locked window */
  char password[FREQ_PASSWORD_CHARS + 2]; /* zero-terminated, the bytes after it zero */
  int32_t spare;                          /* stored and written back unchanged */
  ProgramServiceInfo* serviceInfo;        /* owned, or null */
  ProgramExtraInfo* extraInfo;            /* owned, or null */
  struct FreqProgram* next;
} FreqProgram;

/* One multiplex on one frequency. */
typedef struct FreqChannel {
  int32_t id; /* 1-based within the page */
  char name[FREQ_NAME_BYTES];
  int32_t servicesFound;     /* 1 when the last scan obtained a service list */
  int32_t frequencyKHz;      /* nominal centre frequency */
  int32_t offsetKHz;         /* measured lock frequency minus frequencyKHz */
  uint16_t ofdmCodes[6];     /* the transmission-parameter codes, in the tuner's order */
  uint16_t signalQuality[2]; /* signal and noise, in the tuner's order */
  int32_t berValues[3];      /* the three bit-error values, in the tuner's order */
  int32_t programCount;
  int32_t programSize; /* program record size noted in the file: 158 or 160 */
  FreqProgram* firstProgram;
  FreqProgram* lastProgram;
  struct FreqChannel* next;
} FreqChannel;

/* One frequency plan (a location). */
typedef struct FreqPage {
  int32_t id;     /* 1-based within the table */
  int32_t spare1; /* stored and written back unchanged */
  char name[FREQ_NAME_BYTES];
  int32_t spare2;               /* the location's language id (a LANGID); stored and written back unchanged */
  int32_t spare3;               /* the location's analog video-standard index 0..9; stored and written back unchanged */
  uint16_t spare4;              /* stored and written back unchanged */
  uint16_t spare5;              /* stored and written back unchanged */
  uint16_t retryOtherBandwidth; /* 1: a tune that does not lock is retried with the other of 7 and 8 MHz */
  int32_t spare6, spare7, spare8; /* stored and written back unchanged */
  int32_t scanStartKHz;           /* first frequency of the all-channel scan */
  int32_t spare9, spare10;        /* stored and written back unchanged */
  int32_t scanEndKHz;             /* last frequency of the all-channel scan */
  int32_t bandwidthMHz;           /* 6, 7 or 8 */
  int32_t channelCount;
  int32_t channelSize; /* channel record size noted in the file: 152 */
  int32_t spare11;     /* stored and written back unchanged */
  FreqChannel* firstChannel;
  FreqChannel* lastChannel;
  struct FreqPage* next;
} FreqPage;

/* The root of a table. */
typedef struct FreqTable {
  int32_t pageCount;
  int32_t pageSize; /* page record size noted in the file: 166, or 168 after ReOrderSeq */
  FreqPage* firstPage;
  FreqPage* lastPage;
} FreqTable;

/* The length of the text in a name field: up to its terminator, at most the field. */
static inline int32_t FreqNameLength(const char name[FREQ_NAME_BYTES]) {
  int32_t length = 0;
  while (length < FREQ_NAME_BYTES && name[length] != '\0') ++length;
  return length;
}

/* The page's language id (Windows LANGID), which the first-run scan compares with the
 * user's language. Kept in spare2 of the file's page record. */
static inline int32_t FreqPageLanguageId(const FreqPage* page) {
  return page->spare2;
}

/* The page's analog video-standard index, the [HW_INFO] VIDEO_SYSTEM value 0..9 of that
 * location. Kept in spare3 of the file's page record. */
static inline int32_t FreqPageVideoStandard(const FreqPage* page) {
  return page->spare3;
}

#ifdef __cplusplus
}
#endif

#endif /* CHANVAULT_RECORDS_H */
