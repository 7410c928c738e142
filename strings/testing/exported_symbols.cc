/*
 * Loads a whole ELF file into memory and goes from its header to the section headers, the dynamic
 * symbol tables and the string table each one links to, collecting the names of defined symbols.
 * SymbolName then reduces such a signature to its qualified name. Structures are copied out with
 * memcpy because their offsets in the image need not be aligned.
 */
#include "strings/testing/exported_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace strings {
namespace testing {

std::set<std::string> ExportedSignatures(const std::string& path) {
  std::set<std::string> signatures;
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields an empty image and ends here too.
  if (image.size() < sizeof(Elf64_Ehdr)) return signatures;
  Elf64_Ehdr header;
  memcpy(&header, image.data(), sizeof(header));
  if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
    return signatures;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  memcpy(sections.data(), image.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[section.sh_link];
    if (section.sh_offset + section.sh_size > image.size() ||
        strtab.sh_offset + strtab.sh_size > image.size()) {
      continue;
    }
    const size_t count = section.sh_size / sizeof(Elf64_Sym);
    for (size_t i = 0; i < count; ++i) {
      Elf64_Sym sym;
      memcpy(&sym, image.data() + section.sh_offset + i * sizeof(Elf64_Sym), sizeof(sym));
      if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size ||
          ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT) {
        continue;
      }
      const char* raw = image.data() + strtab.sh_offset + sym.st_name;
      int status = 0;
      char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
      // Names that are not mangled, such as C functions, fail to demangle and are kept raw. The
      // set stores its own copy, so the buffer can be freed next.
      signatures.insert(status == 0 ? demangled : raw);
      free(demangled);
    }
  }
  return signatures;
}

std::string SymbolName(const std::string& signature) {
  std::string name = signature;
  if (name.compare(0, 9, "typeinfo ") != 0 && name.compare(0, 7, "vtable ") != 0) {
    // Without a parenthesis find gives npos and the whole name stays, as for variables.
    name = name.substr(0, name.find('('));
  }
  static constexpr char kAbiTag[] = "[abi:cxx11]";
  // Loops because a name can carry several tags.
  for (size_t tag; (tag = name.find(kAbiTag)) != std::string::npos;) {
    name.erase(tag, strlen(kAbiTag));
  }
  return name;
}

}  // namespace testing
}  // namespace strings
