/* Title: the window titles by which the suite's programs find each other.
 *
 * Each export copies one text of the library's string table, in the language variant the
 * string loader picks, into the caller's buffer: at most size - 1 characters and a
 * terminating zero. It returns the number of characters copied (0 when size <= 0, in which
 * case nothing is written), or -1 with the buffer untouched when the buffer is null or a
 * kind is neither 0 (the satellite product) nor 1 (this product). */
#ifndef TITLE_TITLE_H
#define TITLE_TITLE_H

#define TITLE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define TITLE_KIND_SATELLITE 0
#define TITLE_KIND_TERRESTRIAL 1

TITLE_API int GetDVBTitle(int kind, char* buffer, int size);     /* the TV window */
TITLE_API int GetRemoteTitle(int kind, char* buffer, int size);  /* the tray program */
TITLE_API int GetAlbumBrowserTitle(char* buffer, int size);      /* the album's main window */
TITLE_API int GetAlbumViewerTitle(char* buffer, int size);       /* the album's viewer */
TITLE_API int GetSchedulerTitle(char* buffer, int size);         /* the recording scheduler */
TITLE_API int GetEPGTitle(char* buffer, int size);               /* the EPG dialog */
TITLE_API int GetAutoRunTitle(int kind, char* buffer, int size); /* the installer */

#ifdef __cplusplus
}
#endif

#endif /* TITLE_TITLE_H */
