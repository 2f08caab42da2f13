// Starting programs and documents, without a shell.
//
// Command lines are split into arguments by the Windows rules (blanks separate,
// double quotes group, backslashes escape only before a quote) and handed to the program
// directly; nothing is ever interpreted by a shell. A program is named by a Windows or
// host path (see win/paths.h) or by a bare name that is looked for in the calling
// program's folder, the current folder and PATH; a trailing ".exe" may be left off the
// file on disk. Documents and web addresses are opened by the desktop's opener program
// ($ZUN_OPENER, else xdg-open), which gets the document as its one argument.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

struct HWND__;

inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;
inline constexpr INT SW_NORMAL = 1;
inline constexpr INT SW_SHOWMINIMIZED = 2;
inline constexpr INT SW_SHOWMAXIMIZED = 3;
inline constexpr INT SW_MAXIMIZE = 3;
inline constexpr INT SW_SHOW = 5;
inline constexpr INT SW_MINIMIZE = 6;

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

// ShellExecute's failures (results of 32 and below).
inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_PNF = 3;
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr INT_PTR SE_ERR_OOM = 8;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;
inline constexpr UINT ERROR_BAD_FORMAT = 11;

struct STARTUPINFO {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFO = STARTUPINFO*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;  // waitable with WaitForSingleObject; close with CloseHandle
  HANDLE hThread;   // the same process (its main thread); close with CloseHandle
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts `application` (or the first word of `command_line`) with the arguments of
// `command_line` in `directory` (null: the current one) and `environment` (a block of
// "NAME=value" texts, each ended by a zero, the block by a second zero; null: this
// process's). Window and console flags are accepted and have no effect.
BOOL CreateProcess(LPCTSTR application, LPTSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                   LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                   LPVOID environment, LPCTSTR directory, LPSTARTUPINFO startup_info,
                   LPPROCESS_INFORMATION process_information);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// Runs a command line; above 31 on success, else 0 or ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND or ERROR_BAD_FORMAT.
UINT WinExec(LPCSTR command_line, UINT show);

// "open" (or a null verb) starts a program with `parameters`, or opens a document, a
// folder or a web address with the opener; "explore" opens a folder. The result is
// above 32 on success, else one of the SE_ERR_* values (SE_ERR_NOASSOC when there is no
// opener or for another verb).
HINSTANCE ShellExecute(HWND__* window, LPCTSTR verb, LPCTSTR file, LPCTSTR parameters, LPCTSTR directory, INT show);

namespace zun::win {

// The arguments of a Windows command line.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Starts the program at host path `program` with `arguments` (argument 0 included) in this
// process's environment, without a shell; its standard output goes to `output_fd` when
// that is not -1. The child's pid, which the caller waits for, or -1 with errno set.
pid_t StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments, int output_fd = -1);

}  // namespace zun::win
