// The check a library file passes before the dynamic loader maps it: its headers, its
// segments and the tables the loader works through while it maps the library (the dynamic
// section, the relocations, the symbols they name) lie within the file and the image.
//
// The loader trusts every number of these tables: a relocation whose place lies outside
// the image makes it write to memory that is not there, one whose symbol lies past the
// symbol table makes it read a symbol from anywhere. A few damaged bits in a library are
// so refused with an error where the loader would fault.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "win/module.h"

namespace zun::win {
namespace {

using Address = ElfW(Addr);

// The machine this build runs on, and its relocation that adds the image's base to an
// addend (the one whose addend is a place in the image).
#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
constexpr unsigned kRelativeType = R_X86_64_RELATIVE;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
constexpr unsigned kRelativeType = R_AARCH64_RELATIVE;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
constexpr unsigned kRelativeType = R_386_RELATIVE;
#else
#error "the library check knows this machine's relocations only for x86-64, AArch64 and i386"
#endif

constexpr bool k64Bit = sizeof(void*) == 8;

std::uint64_t SymbolOf(std::uint64_t info) {
  return k64Bit ? info >> 32 : info >> 8;
}
unsigned TypeOf(std::uint64_t info) {
  return static_cast<unsigned>(k64Bit ? info & 0xFFFFFFFFu : info & 0xFFu);
}

// The bytes of the file, read at an offset; every read is checked against the size.
class Bytes {
 public:
  virtual ~Bytes() = default;
  virtual std::uint64_t Size() const = 0;
  // `count` bytes at `offset`, all within the file.
  virtual bool Read(std::uint64_t offset, void* out, std::size_t count) const = 0;

  template <typename T>
  bool ReadArray(std::uint64_t offset, std::uint64_t count, std::vector<T>& out) const {
    if (offset > Size() || count > (Size() - offset) / sizeof(T)) return false;
    out.resize(static_cast<std::size_t>(count));
    return count == 0 || Read(offset, out.data(), static_cast<std::size_t>(count) * sizeof(T));
  }
};

class MemoryBytes final : public Bytes {
 public:
  explicit MemoryBytes(std::span<const std::byte> image) : image_(image) {}
  std::uint64_t Size() const override { return image_.size(); }
  bool Read(std::uint64_t offset, void* out, std::size_t count) const override {
    if (offset > image_.size() || count > image_.size() - offset) return false;
    std::memcpy(out, image_.data() + offset, count);
    return true;
  }

 private:
  std::span<const std::byte> image_;
};

class FileBytes final : public Bytes {
 public:
  explicit FileBytes(const std::filesystem::path& file) : fd_(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    if (fd_ >= 0 && fstat(fd_, &status) == 0 && S_ISREG(status.st_mode))
      size_ = static_cast<std::uint64_t>(status.st_size);
  }
  ~FileBytes() override {
    if (fd_ >= 0) close(fd_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  bool Opened() const { return fd_ >= 0 && size_.has_value(); }
  std::uint64_t Size() const override { return size_.value_or(0); }
  bool Read(std::uint64_t offset, void* out, std::size_t count) const override {
    if (offset > Size() || count > Size() - offset) return false;
    auto* to = static_cast<char*>(out);
    while (count > 0) {
      const ssize_t got = pread(fd_, to, count, static_cast<off_t>(offset));
      if (got <= 0) return false;
      to += got;
      offset += static_cast<std::uint64_t>(got);
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::optional<std::uint64_t> size_;
};

// The values of the dynamic section the loader works through.
struct DynamicTables {
  std::optional<Address> rela, rela_size, rela_entry;
  std::optional<Address> rel, rel_size, rel_entry;
  std::optional<Address> jmprel, jmprel_size, jmprel_kind;
  std::optional<Address> relr, relr_size, relr_entry;
  std::optional<Address> symtab, symbol_entry, strtab, string_size, hash, gnu_hash;
  std::vector<Address> needed;
};

class LibraryCheck {
 public:
  explicit LibraryCheck(const Bytes& bytes) : bytes_(bytes) {}

  bool Whole() { return Header() && Segments() && Dynamic() && StringTable() && SymbolCount() && Relocations(); }

 private:
  bool Header() {
    if (!bytes_.Read(0, &header_, sizeof header_)) return false;
    return std::memcmp(header_.e_ident, ELFMAG, SELFMAG) == 0 &&
           header_.e_ident[EI_CLASS] == (k64Bit ? ELFCLASS64 : ELFCLASS32) && header_.e_type == ET_DYN &&
           header_.e_machine == kMachine && header_.e_phentsize == sizeof(ElfW(Phdr)) && header_.e_phnum != 0;
  }

  // The loader maps each segment's bytes from the file: one reaching past its end would be
  // read from pages that do not exist (SIGBUS).
  bool Segments() {
    if (!bytes_.ReadArray(header_.e_phoff, header_.e_phnum, segments_)) return false;
    bool any_load = false;
    for (const ElfW(Phdr) & segment : segments_) {
      if (segment.p_offset > bytes_.Size() || segment.p_filesz > bytes_.Size() - segment.p_offset) return false;
      if (segment.p_type != PT_LOAD) continue;
      if (segment.p_filesz > segment.p_memsz || segment.p_vaddr > ~Address{0} - segment.p_memsz) return false;
      any_load = true;
    }
    return any_load;
  }

  // The segment whose memory holds [address, address + size).
  const ElfW(Phdr) * LoadedAt(Address address, Address size, bool from_file) const {
    for (const ElfW(Phdr) & segment : segments_) {
      if (segment.p_type != PT_LOAD || address < segment.p_vaddr) continue;
      const Address extent = from_file ? segment.p_filesz : segment.p_memsz;
      const Address within = address - segment.p_vaddr;
      if (within <= extent && size <= extent - within) return &segment;
    }
    return nullptr;
  }

  // The file offset of a table the loader reads at `address` in the image; nothing when
  // the table does not lie whole in the file's bytes of one segment.
  std::optional<std::uint64_t> FileOffset(Address address, Address size) const {
    const ElfW(Phdr)* segment = LoadedAt(address, size, true);
    if (segment == nullptr) return std::nullopt;
    return segment->p_offset + (address - segment->p_vaddr);
  }

  template <typename T>
  bool ReadTable(Address address, Address count, std::vector<T>& out) const {
    if (count > bytes_.Size() / sizeof(T)) return false;
    const std::optional<std::uint64_t> offset = FileOffset(address, count * sizeof(T));
    return offset.has_value() && bytes_.ReadArray(*offset, count, out);
  }

  bool Dynamic() {
    const auto dynamic = std::find_if(segments_.begin(), segments_.end(),
                                      [](const ElfW(Phdr) & segment) { return segment.p_type == PT_DYNAMIC; });
    // A library without a dynamic section has nothing for the loader to relocate.
    if (dynamic == segments_.end()) return true;
    std::vector<ElfW(Dyn)> entries;
    if (!bytes_.ReadArray(dynamic->p_offset, dynamic->p_filesz / sizeof(ElfW(Dyn)), entries)) return false;
    for (const ElfW(Dyn) & entry : entries) {
      const Address value = entry.d_un.d_val;
      switch (entry.d_tag) {
        case DT_NULL:
          return true;
        case DT_NEEDED:
          tables_.needed.push_back(value);
          break;
        case DT_RELA:
          tables_.rela = value;
          break;
        case DT_RELASZ:
          tables_.rela_size = value;
          break;
        case DT_RELAENT:
          tables_.rela_entry = value;
          break;
        case DT_REL:
          tables_.rel = value;
          break;
        case DT_RELSZ:
          tables_.rel_size = value;
          break;
        case DT_RELENT:
          tables_.rel_entry = value;
          break;
        case DT_JMPREL:
          tables_.jmprel = value;
          break;
        case DT_PLTRELSZ:
          tables_.jmprel_size = value;
          break;
        case DT_PLTREL:
          tables_.jmprel_kind = value;
          break;
        case DT_RELR:
          tables_.relr = value;
          break;
        case DT_RELRSZ:
          tables_.relr_size = value;
          break;
        case DT_RELRENT:
          tables_.relr_entry = value;
          break;
        case DT_SYMTAB:
          tables_.symtab = value;
          break;
        case DT_SYMENT:
          tables_.symbol_entry = value;
          break;
        case DT_STRTAB:
          tables_.strtab = value;
          break;
        case DT_STRSZ:
          tables_.string_size = value;
          break;
        case DT_HASH:
          tables_.hash = value;
          break;
        case DT_GNU_HASH:
          tables_.gnu_hash = value;
          break;
        default:
          break;
      }
    }
    // The section must end with DT_NULL within its bytes.
    return false;
  }

  bool StringTable() {
    if (!tables_.strtab.has_value() && tables_.needed.empty()) return true;
    if (!tables_.strtab || !tables_.string_size || !FileOffset(*tables_.strtab, *tables_.string_size)) return false;
    return std::all_of(tables_.needed.begin(), tables_.needed.end(),
                       [&](Address name) { return name < *tables_.string_size; });
  }

  // How many symbols the symbol table holds, from the hash table the loader looks them up
  // in. Unknown (no hash table) leaves the symbols of the relocations unchecked.
  bool SymbolCount() {
    if (tables_.symbol_entry && *tables_.symbol_entry != sizeof(ElfW(Sym))) return false;
    if (tables_.hash) {
      std::vector<std::uint32_t> counts;
      if (!ReadTable(*tables_.hash, 2, counts)) return false;
      symbol_count_ = counts[1];
    } else if (tables_.gnu_hash) {
      if (!GnuHashSymbolCount()) return false;
    }
    if (!symbol_count_) return true;
    return tables_.symtab.has_value() && ReadTable(*tables_.symtab, *symbol_count_, symbols_);
  }

  // The GNU hash table: buckets hold the first symbol of each chain; a chain ends at the
  // value with its lowest bit set. The last chain's end is the last symbol.
  bool GnuHashSymbolCount() {
    std::vector<std::uint32_t> head;
    if (!ReadTable(*tables_.gnu_hash, 4, head)) return false;
    const Address bucket_count = head[0], first_symbol = head[1], bloom_words = head[2];
    const Address buckets_at = *tables_.gnu_hash + 16 + bloom_words * sizeof(Address);
    if (bloom_words > bytes_.Size() || bucket_count > bytes_.Size()) return false;
    std::vector<std::uint32_t> buckets;
    if (!ReadTable(buckets_at, bucket_count, buckets)) return false;
    const std::uint32_t last_start = buckets.empty() ? 0 : *std::max_element(buckets.begin(), buckets.end());
    if (last_start < first_symbol) {
      symbol_count_ = first_symbol;
      return true;
    }
    const Address chains_at = buckets_at + bucket_count * 4;
    for (Address symbol = last_start;; ++symbol) {
      std::vector<std::uint32_t> chain;
      if (symbol - first_symbol > bytes_.Size() / 4 || !ReadTable(chains_at + (symbol - first_symbol) * 4, 1, chain)) {
        return false;
      }
      if ((chain[0] & 1u) != 0) {
        symbol_count_ = symbol + 1;
        return true;
      }
    }
  }

  // The lowest and highest address of the image (the loaded segments' memory).
  std::pair<Address, Address> ImageExtent() const {
    Address low = ~Address{0}, high = 0;
    for (const ElfW(Phdr) & segment : segments_) {
      if (segment.p_type != PT_LOAD) continue;
      low = std::min(low, segment.p_vaddr);
      high = std::max(high, segment.p_vaddr + segment.p_memsz);
    }
    return {low, high};
  }

  // One relocation: its place a word within the image, its symbol one of the table's, with
  // a name within the string table; a relative one's addend a place in the image.
  bool Relocation(Address place, std::uint64_t info, std::optional<std::int64_t> addend) const {
    if (LoadedAt(place, sizeof(Address), false) == nullptr) return false;
    const std::uint64_t symbol = SymbolOf(info);
    if (symbol != 0 && symbol_count_) {
      if (symbol >= *symbol_count_) return false;
      if (tables_.string_size && symbols_[symbol].st_name >= *tables_.string_size) return false;
    }
    if (addend && TypeOf(info) == kRelativeType) {
      const auto [low, high] = ImageExtent();
      const auto target = static_cast<Address>(*addend);
      if (target < low || target > high) return false;
    }
    return true;
  }

  template <typename Entry>
  bool RelocationTable(std::optional<Address> at, std::optional<Address> size,
                       std::optional<Address> entry_size) const {
    if (!at && !size) return true;
    if (!at || !size || (entry_size && *entry_size != sizeof(Entry)) || *size % sizeof(Entry) != 0) return false;
    std::vector<Entry> entries;
    if (!ReadTable(*at, *size / sizeof(Entry), entries)) return false;
    for (const Entry& entry : entries) {
      std::optional<std::int64_t> addend;
      if constexpr (std::is_same_v<Entry, ElfW(Rela)>) addend = entry.r_addend;
      if (!Relocation(entry.r_offset, entry.r_info, addend)) return false;
    }
    return true;
  }

  // Packed relative relocations: an even word is a place, an odd one a bitmap of the words
  // that follow the last place.
  bool RelrTable() const {
    if (!tables_.relr && !tables_.relr_size) return true;
    if (!tables_.relr || !tables_.relr_size || (tables_.relr_entry && *tables_.relr_entry != sizeof(Address)) ||
        *tables_.relr_size % sizeof(Address) != 0) {
      return false;
    }
    std::vector<Address> words;
    if (!ReadTable(*tables_.relr, *tables_.relr_size / sizeof(Address), words)) return false;
    constexpr Address kBits = 8 * sizeof(Address) - 1;
    Address next = 0;
    for (const Address word : words) {
      if ((word & 1u) == 0) {
        if (LoadedAt(word, sizeof(Address), false) == nullptr) return false;
        next = word + sizeof(Address);
        continue;
      }
      for (Address bit = 0; bit < kBits; ++bit) {
        if ((word >> (bit + 1) & 1u) == 0) continue;
        if (LoadedAt(next + bit * sizeof(Address), sizeof(Address), false) == nullptr) return false;
      }
      next += kBits * sizeof(Address);
    }
    return true;
  }

  bool Relocations() const {
    if (!RelocationTable<ElfW(Rela)>(tables_.rela, tables_.rela_size, tables_.rela_entry)) return false;
    if (!RelocationTable<ElfW(Rel)>(tables_.rel, tables_.rel_size, tables_.rel_entry)) return false;
    if (tables_.jmprel || tables_.jmprel_size) {
      if (tables_.jmprel_kind == Address{DT_RELA}) {
        if (!RelocationTable<ElfW(Rela)>(tables_.jmprel, tables_.jmprel_size, std::nullopt)) return false;
      } else if (tables_.jmprel_kind == Address{DT_REL}) {
        if (!RelocationTable<ElfW(Rel)>(tables_.jmprel, tables_.jmprel_size, std::nullopt)) return false;
      } else {
        return false;
      }
    }
    return RelrTable();
  }

  const Bytes& bytes_;
  ElfW(Ehdr) header_{};
  std::vector<ElfW(Phdr)> segments_;
  DynamicTables tables_;
  std::optional<Address> symbol_count_;
  std::vector<ElfW(Sym)> symbols_;
};

}  // namespace

bool IsWholeLibraryFile(const std::filesystem::path& file) {
  const FileBytes bytes(file);
  return bytes.Opened() && LibraryCheck(bytes).Whole();
}

bool IsWholeLibraryImage(std::span<const std::byte> image) {
  const MemoryBytes bytes(image);
  return LibraryCheck(bytes).Whole();
}

}  // namespace zun::win
