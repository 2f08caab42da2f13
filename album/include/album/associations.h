// The album as the program that opens BMP, JPEG, TIFF and PCX files: the registry's class
// keys the album's own programs read, and on the desktop a desktop entry with the MIME
// defaults in the user's XDG folders. Written only when the user asks (the File Association
// page's OK), and taken back when a type is cleared.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace zun::album {

inline constexpr char kProgId[] = "ZunAlbum";
inline constexpr char kDesktopEntryName[] = "zunalbum.desktop";

struct PictureType {
  const char* extension;     // ".bmp"
  const char* profile_name;  // "BMP": AssociateBMP, LastAssociationForBMP
  const char* mime_type;
};
inline constexpr std::array<PictureType, 4> kPictureTypes = {{
    {".bmp", "BMP", "image/bmp"},
    {".jpg", "JPEG", "image/jpeg"},
    {".tif", "TIFF", "image/tiff"},
    {".pcx", "PCX", "image/vnd.zbrush.pcx"},
}};

// Makes the album the extension's program (`on`) or gives it back: `previous` is the
// program identifier the extension had before the album took it, kept and restored here.
void WriteAssociation(const std::string& extension, bool on, std::string& previous);
// The album's program identifier: its open command (the program and the file, each
// quoted) and its icon.
void RegisterProgId(const std::string& program_path);

// The desktop's side: the desktop entry (Exec with %f) and the MIME defaults of the
// associated types; nothing of the album is left there when none is associated.
void WriteDesktopAssociations(const std::string& program_path, const std::array<bool, 4>& associated);
std::filesystem::path DesktopEntryPath();
std::filesystem::path MimeAppsPath();

}  // namespace zun::album
