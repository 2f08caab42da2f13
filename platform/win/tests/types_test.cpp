/*
 * Checks the Windows-compatible basics: integer widths at compile time, then the last error, the
 * HRESULT macros, the word and byte helpers and the errno mapping at run time.
 */
#include "win/types.h"
#include "win/windows.h"  // the umbrella compiles on its own

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

// Records written to files and passed between modules rely on the Windows widths.
static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4 && sizeof(LONG) == 4);
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8);
// Message parameters can carry pointers, so their width follows the platform's pointer size.
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_ALREADY_EXISTS);
  // Starts at a value other than ERROR_SUCCESS (0), so the check passes only if the thread stored
  // its own result.
  DWORD seen_by_other_thread = 1;
  std::thread([&] { seen_by_other_thread = GetLastError(); }).join();
  EXPECT_EQ(seen_by_other_thread, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST(Results, HresultSenseAndWin32Wrapping) {
  EXPECT_TRUE(SUCCEEDED(S_OK));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(FAILED(E_NOINTERFACE));
  // Zero must stay zero; wrapped like other codes it would become 0x80070000, a failure.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
  // The failure bit 0x80000000, facility 7 in the upper word and code 2 combine to this. The cast
  // is there because HRESULT is signed.
  EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
}

TEST(Results, WordAndByteHelpers) {
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
  EXPECT_EQ(LOBYTE(0x1234), 0x34);
  EXPECT_EQ(HIBYTE(0x1234), 0x12);
  // The low half comes first in the arguments, the reverse of how the result reads.
  EXPECT_EQ(MAKELONG(0x5678, 0x1234), 0x12345678);
  EXPECT_EQ(MAKEWORD(0x34, 0x12), 0x1234);
}

TEST(Results, ErrnoMapsToWin32Errors) {
  EXPECT_EQ(zun::win::ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(zun::win::ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(zun::win::ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
  EXPECT_EQ(zun::win::ErrorFromErrno(EEXIST), ERROR_ALREADY_EXISTS);
}
