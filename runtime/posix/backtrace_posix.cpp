// Backtraces on Linux. Frames come from the unwinder; names from the symbol
// table of each loaded file (the executable keeps its local functions there,
// where the dynamic loader cannot see them), else from the dynamic symbols.
// Each frame also shows file and offset, ready for addr2line.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/backtrace_frames.hpp"
#include "runtime/platform.hpp"
#include "runtime/posix/posix_internal.hpp"
#include "runtime/report_writer.hpp"
#include "runtime/start.hpp"

namespace vestral::detail::platform {
namespace {

// Frames beyond 128 are not shown; at most eight distinct loaded files get their symbols mapped
// per backtrace, and frames in further files fall back to dladdr.
constexpr int kMaxFrames = 128;
constexpr int kMaxFiles = 8;

// bias is the dlpi_addr that dl_iterate_phdr reports: file address = run address - bias.
struct LoadedFile {
  const char* name = nullptr;  // empty for the executable
  std::uintptr_t bias = 0;
};

struct FileQuery {
  std::uintptr_t address;
  LoadedFile file;
  bool found = false;
};

// Called by dl_iterate_phdr for each loaded file; the address belongs to a file when it lies
// inside one of its PT_LOAD segments, and returning 1 stops the walk there.
int find_loaded_file(dl_phdr_info* info, std::size_t, void* data) {
  auto* query = static_cast<FileQuery*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (query->address >= start && query->address < start + header.p_memsz) {
      query->file = LoadedFile{info->dlpi_name, info->dlpi_addr};
      query->found = true;
      return 1;
    }
  }
  return 0;
}

// A file's function symbols, mapped for the length of one backtrace.
class SymbolFile {
 public:
  // Marked used even when opening or mapping fails, so an unreadable file is tried once and its
  // lookups then find nothing. The file must be larger than an ELF header before find_table reads
  // one.
  void open(const LoadedFile& file) {
    bias_ = file.bias;
    used_ = true;
    const char* path = file.name[0] == '\0' ? "/proc/self/exe" : file.name;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > static_cast<off_t>(sizeof(ElfW(Ehdr)))) {
      void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const char*>(data);
        size_ = static_cast<std::size_t>(info.st_size);
        // The full symbol table also holds local functions; the dynamic one is the fallback when
        // the file has none.
        if (!find_table(SHT_SYMTAB)) find_table(SHT_DYNSYM);
      }
    }
    ::close(fd);
  }

  void close() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    *this = SymbolFile{};
  }

  bool used() const { return used_; }
  std::uintptr_t bias() const { return bias_; }

  // The function that holds the file address, and how far into it the address lies.
  const char* lookup(std::uintptr_t address, std::uintptr_t& offset) const {
    // A linear scan; a symbol matches when st_value <= address < st_value + st_size, e.g. value
    // 0x1000, size 0x40 and address 0x1010 give offset 0x10. Zero-sized symbols never match.
    for (std::size_t i = 0; i < symbol_count_; ++i) {
      const ElfW(Sym)& symbol = symbols_[i];
      int type = ELF64_ST_TYPE(symbol.st_info);
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF) continue;
      if (address < symbol.st_value || address - symbol.st_value >= symbol.st_size) continue;
      if (symbol.st_name >= names_size_) return nullptr;
      offset = address - symbol.st_value;
      return names_ + symbol.st_name;
    }
    return nullptr;
  }

 private:
  // Checks magic, a class matching the pointer width, the section header size and that all section
  // headers lie in the mapping, then takes the first section of the kind whose data and linked
  // string table also lie inside.
  bool find_table(std::uint32_t kind) {
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(data_);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header->e_shentsize != sizeof(ElfW(Shdr)) ||
        header->e_shoff + std::uint64_t{header->e_shnum} * sizeof(ElfW(Shdr)) > size_) {
      return false;
    }
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(data_ + header->e_shoff);
    for (unsigned i = 0; i < header->e_shnum; ++i) {
      const ElfW(Shdr)& table = sections[i];
      if (table.sh_type != kind || table.sh_link >= header->e_shnum) continue;
      const ElfW(Shdr)& names = sections[table.sh_link];
      if (table.sh_offset + table.sh_size > size_ || names.sh_offset + names.sh_size > size_) continue;
      symbols_ = reinterpret_cast<const ElfW(Sym)*>(data_ + table.sh_offset);
      symbol_count_ = table.sh_size / sizeof(ElfW(Sym));
      names_ = data_ + names.sh_offset;
      names_size_ = names.sh_size;
      return true;
    }
    return false;
  }

  bool used_ = false;
  std::uintptr_t bias_ = 0;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  const ElfW(Sym)* symbols_ = nullptr;
  std::size_t symbol_count_ = 0;
  const char* names_ = nullptr;
  std::size_t names_size_ = 0;
};

class SymbolFiles {
 public:
  SymbolFiles() = default;
  SymbolFiles(const SymbolFiles&) = delete;
  SymbolFiles& operator=(const SymbolFiles&) = delete;
  ~SymbolFiles() {
    for (SymbolFile& file : files_) file.close();
  }

  // Files are told apart by bias alone; a new one takes the first free slot, and with all eight
  // taken the result is null.
  const SymbolFile* get(const LoadedFile& loaded) {
    for (SymbolFile& file : files_) {
      if (file.used() && file.bias() == loaded.bias) return &file;
    }
    for (SymbolFile& file : files_) {
      if (!file.used()) {
        file.open(loaded);
        return &file;
      }
    }
    return nullptr;
  }

 private:
  SymbolFile files_[kMaxFiles];
};

// _Unwind_FindEnclosingFunction gives the start of the function holding pc, so any frame inside
// either start routine counts as the thread start.
bool is_thread_start(std::uintptr_t pc) {
  void* function = _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(pc));
  return function == reinterpret_cast<void*>(&vestral::run_main_thread) ||
         function == reinterpret_cast<void*>(&posix::native_thread_start);
}

// Demangling takes the C heap; when even that is exhausted the raw name stands.
void append_name(ReportWriter& out, const char* name) {
  // Only names starting with _Z are mangled C++ names; other names and failed demangling print as
  // they stand. The demangled text is malloc'd, hence free.
  if (name[0] == '_' && name[1] == 'Z') {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (readable != nullptr) {
      out.append(readable);
      std::free(readable);
      return;
    }
  }
  out.append(name);
}

void append_file_name(ReportWriter& out, const char* name) {
  if (name[0] != '\0') {
    out.append(name);
    return;
  }
  char path[512];
  // readlink adds no terminator, so its length bounds the view; a longer path is cut at 512 bytes.
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  out.append(length > 0 ? std::string_view(path, static_cast<std::size_t>(length)) : "<executable>");
}

}  // namespace

void write_backtrace(ReportWriter& out, BacktraceStyle style, const void* first_caller) {
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  const auto [first, end] =
      shown_frames(std::span<void* const>(frames, static_cast<std::size_t>(count)), style, first_caller, &is_thread_start);
  SymbolFiles files;
  out.append("stack backtrace:\n");
  for (int i = first; i < end; ++i) {
    auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
    // A return address points past its call; one byte earlier lies inside the call, so the
    // caller's function is found even when the call is its last instruction.
    FileQuery query{pc - 1, {}};
    ::dl_iterate_phdr(&find_loaded_file, &query);
    const char* name = nullptr;
    std::uintptr_t offset = 0;
    if (query.found) {
      // Symbol values are file addresses, so the bias comes off first.
      if (const SymbolFile* file = files.get(query.file)) name = file->lookup(pc - 1 - file->bias(), offset);
    }
    Dl_info info{};
    if (name == nullptr && ::dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr) {
      name = info.dli_sname;
      offset = pc - 1 - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    }
    append_padded_index(out, static_cast<unsigned>(i - first));
    out.append(": ");
    if (style == BacktraceStyle::Full) {
      out.append_hex(pc, 16);
      out.append(" - ");
    }
    if (name != nullptr) {
      append_name(out, name);
      if (style == BacktraceStyle::Full) {
        out.append("+");
        // offset was taken from pc - 1, so adding 1 shows how far pc itself lies from the function
        // start.
        out.append_hex(offset + 1);
      }
    } else {
      out.append("<unknown>");
    }
    out.append("\n");
    if (query.found) {
      out.append("             at ");
      append_file_name(out, query.file.name);
      out.append("+");
      // The address within the file, e.g. bias 0x555555554000 and pc 0x555555556123 show +0x2123.
      out.append_hex(pc - query.file.bias);
      out.append("\n");
    }
  }
}

}  // namespace vestral::detail::platform
