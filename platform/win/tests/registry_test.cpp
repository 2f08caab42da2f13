/*
 * Checks the Win32 registry calls against two backings: a key tree kept in a file under the
 * configuration directory, and MemoryRegistry objects. The RegistryRules tests run once for each
 * backing and reach their keys through Root(), so the same assertions hold for both; the plain
 * tests cover file sharing between processes, a damaged file, and the separation of memory
 * registries. Keys are opened through a wrapper that closes them at the end of its scope, and
 * small helpers turn a failed read into a marker value that a test can compare. Several tests
 * expect their keys, or the file itself, to be absent at first, so they depend on starting with no
 * registry state left by another test.
 */
#include "win/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win/paths.h"

namespace fs = std::filesystem;

namespace {

// The path is worked out anew at each call, so it follows whatever ConfigDirectory() returns at
// that moment.
fs::path RegistryFile() {
  return zun::win::ConfigDirectory() / "registry";
}

// An open key that closes itself.
class Key {
 public:
  // With `create` set, a missing key is made and the handle has full access; without it the key
  // must exist and is opened for reading only. A failure is not thrown but kept in status_, so a
  // test should check status() before it relies on get().
  Key(HKEY root, const char* path, bool create = true) {
    status_ = create ? RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_,
                                      &disposition_)
                     : RegOpenKeyEx(root, path, 0, KEY_READ, &key_);
  }
  // A failed open that leaves key_ null gives nothing to close, which lets tests build a Key just
  // to look at its status.
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  LONG status() const { return status_; }
  // Tells a new key from an existing one after a create. It stays 0 after a plain open, which
  // reports no disposition.
  DWORD disposition() const { return disposition_; }

 private:
  HKEY key_ = nullptr;
  LONG status_ = 0;
  DWORD disposition_ = 0;
};

LONG SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The size counts the terminator, as REG_SZ data does: "yes" is passed as 4 bytes. A null name
// sets the key's default value.
LONG SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
}

std::string GetString(HKEY key, const char* name) {
  char buffer[512] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return "<none>";
  return buffer;
}

// A DWORD value; kNoDword when it is missing or of another type.
constexpr DWORD kNoDword = 0xDEADBEEF;
// The type is checked as well as the status, because a short value of another type would also fit
// into four bytes and be taken for a number. A stored 0xDEADBEEF could not be told from a missing
// value, so tests must use other numbers.
DWORD GetDword(HKEY key, const char* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return kNoDword;
  }
  return value;
}

// The rules every registry keeps, the file-backed one and one in memory alike.
class RegistryRules : public ::testing::TestWithParam<bool> {
 protected:
  // `root` in the registry under test: the file's own, or the memory registry's.
  HKEY Root(HKEY root) const { return GetParam() ? memory_.Root(root) : root; }

 private:
  // GoogleTest builds a new fixture for each test, so every memory run starts with a registry of
  // its own. As a fixture member it also outlives the Key objects local to a test body, which
  // close their handles first.
  zun::win::MemoryRegistry memory_;
};

// Bool() supplies false and true, and the lambda turns them into the suffixes File and Memory, so
// the name of a failed test shows which backing broke.
INSTANTIATE_TEST_SUITE_P(Backings, RegistryRules, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "File"; });

TEST_P(RegistryRules, ValuesRoundTripWithTheirTypes) {
  Key browser(Root(HKEY_CURRENT_USER), "Software\\Quillorex\\Browser");
  ASSERT_EQ(browser.status(), ERROR_SUCCESS);
  // Holds only if no earlier run left this key behind in the registry under test.
  EXPECT_EQ(browser.disposition(), static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetDword(browser.get(), "IsRun", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetString(browser.get(), "VersionNumber", "Ver 1.1.0.4"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(browser.get(), nullptr, "default text"), ERROR_SUCCESS);
  // Bytes that a text format has to escape or encode: a zero, a non-ASCII byte, a quote, a
  // backslash and a newline. The file backing must bring them back unchanged.
  const BYTE layout[] = {0x00, 0x01, 0xFF, '"', '\\', '\n'};
  ASSERT_EQ(RegSetValueEx(browser.get(), "Layout", 0, REG_BINARY, layout, sizeof layout), ERROR_SUCCESS);

  // Read back through a fresh handle with other spellings of the names.
  Key again(Root(HKEY_CURRENT_USER), "SOFTWARE\\quillorex\\BROWSER", false);
  ASSERT_EQ(again.status(), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(again.get(), "isrun"), 1u);
  EXPECT_EQ(GetString(again.get(), "VERSIONNUMBER"), "Ver 1.1.0.4");
  // An empty name and a null name both address the default value, which was set through null
  // above.
  EXPECT_EQ(GetString(again.get(), ""), "default text");
  EXPECT_EQ(GetString(again.get(), nullptr), "default text");

  BYTE read[16] = {};
  DWORD type = 0;
  // On input the size is the room in the buffer, 16; on success the call replaces it with the
  // length of the data, 6.
  DWORD size = sizeof read;
  ASSERT_EQ(RegQueryValueEx(again.get(), "Layout", nullptr, &type, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  // An assertion rather than an expectation, since comparing the bytes makes sense only once the
  // lengths agree.
  ASSERT_EQ(size, sizeof layout);
  EXPECT_EQ(std::memcmp(read, layout, sizeof layout), 0);

  // Overwriting keeps one value and may change its type.
  ASSERT_EQ(SetString(browser.get(), "ISRUN", "yes"), ERROR_SUCCESS);
  // `again` was opened before the overwrite and still sees the new text, so a handle refers to the
  // live key and not to a snapshot taken when it was opened.
  EXPECT_EQ(GetString(again.get(), "IsRun"), "yes");
}

TEST_P(RegistryRules, SizesMissingValuesAndPaddedStrings) {
  Key mapper(Root(HKEY_CURRENT_USER), "Software\\Microsoft\\Multimedia\\Sound Mapper");
  // The text takes 8 bytes and the initializer fills the other 252 with zeros. All 260 are stored,
  // and the size must stay 260 rather than shrink to the 9 that the text and its terminator need.
  char padded[260] = "Speakers";
  ASSERT_EQ(RegSetValueEx(mapper.get(), "Playback", 0, REG_SZ, reinterpret_cast<const BYTE*>(padded), sizeof padded),
            ERROR_SUCCESS);
  DWORD size = 0;
  // With a null data pointer the call only reports the size, and that counts as success.
  ASSERT_EQ(RegQueryValueEx(mapper.get(), "playback", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 260u);
  char small[8];
  size = sizeof small;
  // Eight bytes cannot hold 260, so the call fails but still writes the needed size over the 8,
  // which lets a caller allocate that much and try again.
  EXPECT_EQ(RegQueryValueEx(mapper.get(), "Playback", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 260u);
  EXPECT_EQ(GetString(mapper.get(), "Playback"), "Speakers");

  // A string set without its terminator still reads back terminated.
  ASSERT_EQ(RegSetValueEx(mapper.get(), "Record", 0, REG_SZ, reinterpret_cast<const BYTE*>("Mic"), 3), ERROR_SUCCESS);
  // Three bytes were stored, yet 4 are reported: the added terminator counts towards the size, so
  // a buffer of the reported size has room for it.
  size = 0;
  RegQueryValueEx(mapper.get(), "Record", nullptr, nullptr, nullptr, &size);
  EXPECT_EQ(size, 4u);

  EXPECT_EQ(RegQueryValueEx(mapper.get(), "Absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Opening never creates the missing path, and the output handle keeps its null on failure. The
  // Key destructor relies on that.
  HKEY missing = nullptr;
  EXPECT_EQ(
      RegOpenKeyEx(Root(HKEY_CURRENT_USER), "Software\\Quillorex\\MPEG Filters\\Video Decoder", 0, KEY_READ, &missing),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST_P(RegistryRules, KeysAreCreatedEnumeratedAndDeleted) {
  {
    // One create call makes each missing key along the path, here ZunAlbum, Shell, Open and
    // Command. The later enumeration and deletions depend on those intermediate keys.
    Key command(Root(HKEY_CLASSES_ROOT), "ZunAlbum\\Shell\\Open\\Command");
    ASSERT_EQ(SetString(command.get(), nullptr, "C:\\ZunTVDVBT\\ZunAlbum.exe %1"), ERROR_SUCCESS);
    Key icon(Root(HKEY_CLASSES_ROOT), "ZunAlbum\\DefaultIcon\\");  // a trailing separator names the same key
    Key again(Root(HKEY_CLASSES_ROOT), "zunalbum\\defaulticon");
    EXPECT_EQ(again.disposition(), static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  }
  Key album(Root(HKEY_CLASSES_ROOT), "ZunAlbum", false);
  ASSERT_EQ(album.status(), ERROR_SUCCESS);
  std::vector<std::string> names;
  // Indexes run from 0 until ERROR_NO_MORE_ITEMS. The size has to be set again in each round,
  // because the call overwrites it with the name's length without the terminator.
  for (DWORD index = 0;; ++index) {
    char name[64];
    DWORD size = sizeof name;
    const LONG status = RegEnumKeyEx(album.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(size, std::strlen(name));
    names.push_back(name);
  }
  // Shell was created first, so the expected order is by name and not by creation. Open and
  // Command are missing because only direct sub-keys are listed.
  EXPECT_EQ(names, (std::vector<std::string>{"DefaultIcon", "Shell"}));

  EXPECT_EQ(RegDeleteKey(Root(HKEY_CLASSES_ROOT), "ZunAlbum\\Shell"), ERROR_ACCESS_DENIED);  // still has sub-keys
  EXPECT_EQ(RegDeleteKey(Root(HKEY_CLASSES_ROOT), "ZunAlbum\\Shell\\Open\\Command"), ERROR_SUCCESS);
  // The second deletion shows that the first took effect: a key already gone is reported as not
  // found, not as success.
  EXPECT_EQ(RegDeleteKey(Root(HKEY_CLASSES_ROOT), "ZunAlbum\\Shell\\Open\\Command"), ERROR_FILE_NOT_FOUND);
  Key gone(Root(HKEY_CLASSES_ROOT), "ZunAlbum\\Shell\\Open\\Command", false);
  EXPECT_EQ(gone.status(), ERROR_FILE_NOT_FOUND);
}

TEST_P(RegistryRules, ValuesEnumerateAndDelete) {
  Key run(Root(HKEY_LOCAL_MACHINE), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_EQ(SetString(run.get(), "Brisko", "C:\\ZunTVDVBT\\Brisko.exe"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(run.get(), "Other", 3), ERROR_SUCCESS);
  char name[16];
  DWORD name_size = sizeof name;
  DWORD type = 0;
  // Values keep the order in which they were set here, so index 1 is "Other". The null data
  // arguments leave the contents out and ask for name and type alone.
  ASSERT_EQ(RegEnumValue(run.get(), 1, name, &name_size, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Other");
  EXPECT_EQ(type, REG_DWORD);
  // "Brisko" needs 7 bytes with its terminator, so room for 3 is refused. The size is then
  // restored, as the call treats it as both input and output.
  name_size = 3;
  EXPECT_EQ(RegEnumValue(run.get(), 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  name_size = sizeof name;
  // The key holds two values at indexes 0 and 1, so index 2 is the first one past the end.
  EXPECT_EQ(RegEnumValue(run.get(), 2, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Deletion ignores case as lookup does, so the second attempt, in the original spelling, finds
  // nothing left.
  EXPECT_EQ(RegDeleteValue(run.get(), "brisko"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(run.get(), "Brisko"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetString(run.get(), "Brisko"), "<none>");
}

// Four processes each write 20 values to one key at the same time, and all 80 must survive. A
// writer that saved an outdated copy of the registry would drop values set by the others.
TEST(Registry, ProcessesShareTheRegistryWithoutLosingWrites) {
  constexpr int kWriters = 4;
  constexpr int kValues = 20;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // A failed assertion in the child would be recorded only in its own copy of the test state, so
    // it reports through its exit status. It leaves by _exit so that it neither runs on into the
    // rest of the test program nor flushes output buffers inherited from the parent.
    if (child == 0) {
      HKEY key = nullptr;
      if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quillorex\\Shared", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                         nullptr) != ERROR_SUCCESS)
        _exit(1);
      for (int value = 0; value < kValues; ++value) {
        const std::string name = "w" + std::to_string(writer) + "v" + std::to_string(value);
        if (SetDword(key, name.c_str(), static_cast<DWORD>(value)) != ERROR_SUCCESS) _exit(1);
      }
      RegCloseKey(key);
      _exit(0);
    }
    children.push_back(child);
  }
  // Every child is reaped before the key is read, so the check below sees the final state and not
  // one still being written.
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Key shared(HKEY_CURRENT_USER, "Software\\Quillorex\\Shared", false);
  ASSERT_EQ(shared.status(), ERROR_SUCCESS);
  for (int writer = 0; writer < kWriters; ++writer)
    for (int value = 0; value < kValues; ++value) {
      const std::string name = "w" + std::to_string(writer) + "v" + std::to_string(value);
      // The writers store 0 to 19, so 99 would show up if a query succeeded without filling in the
      // result.
      DWORD read = 99;
      DWORD size = sizeof read;
      ASSERT_EQ(RegQueryValueEx(shared.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(read, static_cast<DWORD>(value));
    }
}

TEST(Registry, DamagedFileKeepsWorkingAndIsKept) {
  // An output stream does not create directories, so the parent has to exist before the damaged
  // file is written.
  fs::create_directories(RegistryFile().parent_path());
  // One readable value stands among a malformed number, a line without syntax and an unknown root.
  // The doubled backslash puts the four characters \x00 into the file, the escaped form of the
  // string's terminator.
  const std::string damaged =
      "ZUN-REGISTRY 1\n"
      "[HKEY_CURRENT_USER\\Software\\Quillorex\\qeldemux]\n"
      "\"VideoPTSOffset\"=str(1):\"120\\x00\"\n"
      "\"Broken\"=dword:xyz\n"
      "garbage line\n"
      "[HKEY_NOWHERE\\x]\n";
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before the key is opened.
  std::ofstream(RegistryFile(), std::ios::binary) << damaged;
  Key demux(HKEY_CURRENT_USER, "Software\\Quillorex\\qeldemux", false);
  ASSERT_EQ(demux.status(), ERROR_SUCCESS);
  EXPECT_EQ(GetString(demux.get(), "VideoPTSOffset"), "120");
  EXPECT_EQ(GetString(demux.get(), "Broken"), "<none>");

  ASSERT_EQ(SetDword(demux.get(), "New", 5), ERROR_SUCCESS);
  // `+=` appends to the file name without a separator, giving "registry.bad". After a value has
  // been written, the damaged text must still be found there byte for byte.
  std::ifstream kept(fs::path(RegistryFile()) += ".bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), damaged);
  // The value that could be read must also survive the write that followed the damage.
  EXPECT_EQ(GetString(demux.get(), "VideoPTSOffset"), "120");
}

// What a registry in memory holds is its own: neither the file nor another registry in
// memory sees it, and no file is made for it.
TEST(MemoryRegistry, KeepsItsKeysApartFromTheFileAndFromOtherRegistries) {
  const zun::win::MemoryRegistry registry;
  const zun::win::MemoryRegistry other;
  constexpr char kPath[] = "System\\CurrentControlSet\\Control\\Class\\{test}\\0000";
  {
    Key key(registry.Root(HKEY_LOCAL_MACHINE), kPath);
    ASSERT_EQ(key.status(), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key.get(), "XTal0", 35), ERROR_SUCCESS);
  }
  // This has to come before the block that creates file_key, since that write goes to the file.
  EXPECT_FALSE(fs::exists(RegistryFile()));
  // These three checks open without creating; otherwise the check itself would make the key it
  // expects to be missing. The last one shows that the roots within one registry are separate too.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, kPath, false).status(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key(other.Root(HKEY_LOCAL_MACHINE), kPath, false).status(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key(registry.Root(HKEY_CURRENT_USER), kPath, false).status(), ERROR_FILE_NOT_FOUND);

  // The file's key of the same name is another key.
  {
    Key file_key(HKEY_LOCAL_MACHINE, kPath);
    ASSERT_EQ(SetString(file_key.get(), "XTal0", "file"), ERROR_SUCCESS);
  }
  // A root handle is the registry's: closing it leaves it open.
  EXPECT_EQ(RegCloseKey(registry.Root(HKEY_LOCAL_MACHINE)), ERROR_SUCCESS);
  Key again(registry.Root(HKEY_LOCAL_MACHINE), kPath, false);
  ASSERT_EQ(again.status(), ERROR_SUCCESS);
  // If the two backings shared the key, the string "file" would have replaced the number and
  // GetDword would return kNoDword.
  EXPECT_EQ(GetDword(again.get(), "XTal0"), 35u);
  EXPECT_EQ(registry.Root(again.get()), nullptr);  // only the three roots have a handle
}

}  // namespace
