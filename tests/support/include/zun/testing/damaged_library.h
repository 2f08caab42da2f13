// A library with a few bits of its relocation table flipped, as a disk or a copy damages a
// file whose bytes are all there: the bit `bit` of one field of three relocations (the
// first, the middle and the last of the kind the field needs) of the library's ".rela.dyn".
//
//   const std::string damaged = zun::testing::WithFlippedRelocationBits(whole, RelocationField::Place, 44);
//
// Place (r_offset) sends the loader's write outside the image, Symbol (the symbol index of
// r_info) to a symbol past the table, Addend (of a relative relocation) a pointer outside
// the image. Empty when the library has no such table or too few relocations.
#pragma once

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zun::testing {

enum class RelocationField { Place, Symbol, Addend };

inline std::string WithFlippedRelocationBits(std::string library, RelocationField field, int bit) {
  ElfW(Ehdr) header{};
  if (library.size() < sizeof header) return {};
  std::memcpy(&header, library.data(), sizeof header);
  const std::uint64_t sections_end = header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr));
  if (header.e_shentsize != sizeof(ElfW(Shdr)) || sections_end > library.size() || header.e_shstrndx >= header.e_shnum)
    return {};
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  std::memcpy(sections.data(), library.data() + header.e_shoff, sections.size() * sizeof(ElfW(Shdr)));
  const ElfW(Shdr)& names = sections[header.e_shstrndx];
  for (const ElfW(Shdr) & section : sections) {
    if (section.sh_type != SHT_RELA || names.sh_offset + section.sh_name >= library.size()) continue;
    if (std::string(library.c_str() + names.sh_offset + section.sh_name) != ".rela.dyn") continue;
    if (section.sh_offset + section.sh_size > library.size()) return {};
    std::vector<std::size_t> chosen;  // offsets of the relocations the field applies to
    for (std::uint64_t at = section.sh_offset; at + sizeof(ElfW(Rela)) <= section.sh_offset + section.sh_size;
         at += sizeof(ElfW(Rela))) {
      ElfW(Rela) relocation{};
      std::memcpy(&relocation, library.data() + at, sizeof relocation);
      if (field == RelocationField::Addend && ELF64_R_TYPE(relocation.r_info) != R_X86_64_RELATIVE) continue;
      chosen.push_back(static_cast<std::size_t>(at));
    }
    if (chosen.size() < 3) return {};
    for (const std::size_t at : {chosen.front(), chosen[chosen.size() / 2], chosen.back()}) {
      ElfW(Rela) relocation{};
      std::memcpy(&relocation, library.data() + at, sizeof relocation);
      switch (field) {
        case RelocationField::Place:
          relocation.r_offset ^= ElfW(Addr){1} << bit;
          break;
        case RelocationField::Symbol:
          relocation.r_info ^= std::uint64_t{1} << (32 + bit);
          break;
        case RelocationField::Addend:
          relocation.r_addend ^= std::int64_t{1} << bit;
          break;
      }
      std::memcpy(library.data() + at, &relocation, sizeof relocation);
    }
    return library;
  }
  return {};
}

// Where the last byte the loader maps from the library's file ends (its loaded segments'
// furthest end): a cut before it takes pages the loader needs, a cut after it only what the
// loader never reads (section headers, debugging data). 0 when the header cannot be read.
inline std::size_t LoadedSegmentsEnd(const std::string& library) {
  ElfW(Ehdr) header{};
  if (library.size() < sizeof header) return 0;
  std::memcpy(&header, library.data(), sizeof header);
  if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
      header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)) > library.size())
    return 0;
  std::uint64_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    std::memcpy(&segment, library.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  return static_cast<std::size_t>(end);
}

}  // namespace zun::testing
