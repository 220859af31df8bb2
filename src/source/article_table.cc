#include "source/article_table.h"

#include <new>

#include "platform/huge_pages.h"

namespace tolmere {

std::size_t cp949_fit(std::string_view value, std::size_t room) {
  if (value.size() <= room) return value.size();
  std::size_t kept = 0;
  while (kept < value.size()) {
    auto lead = static_cast<unsigned char>(value[kept]);
    std::size_t width = (lead >= 0x81 && lead <= 0xFE && kept + 1 < value.size()) ? 2 : 1;
    if (kept + width > room) break;
    kept += width;
  }
  return kept;
}

// Some nine megabytes, filled as the export is loaded: on large pages where
// the host has them.
ArticleTable::ArticleTable() {
  void* const memory = ::operator new(sizeof(Records));
  prefer_huge_pages(static_cast<char*>(memory), sizeof(Records));
  records_.reset(new (memory) Records());
}

void ArticleTable::FreeRecords::operator()(Records* records) const {
  records->~Records();
  ::operator delete(records);
}

void ArticleTable::clear() {
  records_->fill(ArticleRecord{});
  last_number = 0;
  line_count = 0;
}

}  // namespace tolmere
