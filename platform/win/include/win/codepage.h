// Conversions between narrow text and wide characters, and debug output.
//
// The platform's narrow ("ANSI") text is UTF-8, so CP_ACP, CP_THREAD_ACP and CP_UTF8 all
// mean UTF-8; code page 1252 (Western European) is also known, for texts that broadcasts
// and caption data carry in it. Wide text is wchar_t, one code point a character.
#pragma once

#include "win/types.h"

using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_WINDOWS_1252 = 1252;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x1;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

// Converts `source` (`source_bytes` bytes, or up to and with its zero when -1) into
// `target`. With `target_chars` 0 returns the characters needed; otherwise the characters
// written, or 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit (nothing is cut
// silently). A malformed UTF-8 sequence becomes U+FFFD, or fails with
// ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS. An unknown code page fails
// with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR target, int target_chars);
// The reverse: a character the code page cannot hold becomes `default_char` (or '?') and
// sets *used_default when given.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_chars, LPSTR target, int target_bytes,
                        LPCSTR default_char, BOOL* used_default);

// Appends a line to the debug log: $ZUN_DEBUG_LOG, else debug.log in the runtime folder
// (win/paths.h RuntimeDirectory). Each line carries the process id; failures are ignored.
void OutputDebugString(LPCTSTR text);
