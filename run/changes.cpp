/*
 * Compares a previous and a current store CSV of one chain and writes a changes CSV of new,
 * changed and delisted stores. Run opens both as regular files and checks that their header lines
 * agree. Of each previous record it keeps only the code, line position and length, a hash of the
 * compared fields and the prefecture, with byCode_ ordering them for lookup. The current file is
 * then streamed once: each line pairs with the first unmatched previous store of its code, and the
 * previous stores left unmatched are listed as gone afterwards. A previous line's fields are read
 * back from the still-open file only when a difference must be written, and any failure resets the
 * summary to a single status and message.
 */
#include "run/changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/codepage.h"
#include "common/file_descriptor.h"
#include "common/fnv.h"
#include "common/write_all.h"
#include "run/csv_reader.h"
#include "run/csv_writer.h"
#include "run/fresh_file.h"

namespace varunda {

// Appends to the whole name, so "stores.csv" gives "stores.csv.changes.csv".
std::filesystem::path ChangesPath(const std::filesystem::path& output) {
  std::filesystem::path changes = output;
  changes += ".changes.csv";
  return changes;
}

namespace {

// Every record line holds this many fields, whichever chain's header stands above it.
constexpr std::size_t kRecordFields = 11;

// One store of the previous file: all the comparison keeps of it.
struct PreviousStore {
  std::string code;
  // Byte position of the line's start as LineReader reports it, where Reread reads it back.
  std::uint64_t offset = 0; // of its line
  std::uint64_t hash = 0;   // of its compared fields
  std::uint32_t length = 0; // of its line, without the line end
  // Index for PrefectureNameSjis, or -1 when the address names none; such a store is never
  // covered.
  std::int8_t prefecture = -1;
  // Set when a current line takes this store, so a second current line of the same code pairs with
  // the next one.
  bool matched = false;
};

// Which columns a file's header gives: every title but the store code and the page URL is
// compared; the address tells the store's prefecture.
struct Layout {
  std::vector<std::string> titles; // CP932
  std::size_t urlColumn = 0;
  std::size_t addressColumn = 0;
};

// The prefecture the address starts with, -1 when it names none.
int PrefectureOf(std::string_view address) {
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (address.starts_with(PrefectureNameSjis(i)))
      return i;
  }
  return -1;
}

// FNV-1a over compared columns 1 to urlColumn-1, each preceded by its length as eight raw bytes,
// so field boundaries count: "ab","c" and "a","bc" hash differently. The store code and the page
// URL are left out.
std::uint64_t ComparedHash(const Layout& layout, const std::vector<std::string_view>& fields) {
  std::uint64_t hash = kFnv1a64Start;
  for (std::size_t column = 1; column < layout.urlColumn; ++column) {
    const std::uint64_t size = fields[column].size();
    hash = Fnv1a64(std::string_view(reinterpret_cast<const char*>(&size), sizeof size), hash);
    hash = Fnv1a64(fields[column], hash);
  }
  return hash;
}

std::string Utf8ToSjis(const char* utf8) { return DecodeUtf8(utf8); }

// The changes file, opened at its first line: a comparison that finds nothing writes nothing.
class ChangesOutput {
public:
  // A path of "-" writes to standard output; no fresh file is made then.
  ChangesOutput(const std::filesystem::path& path, const Layout& layout) : path_(path), layout_(layout) {
    if (path_ != "-")
      file_.emplace(path_);
  }

  bool Line(const std::vector<std::string>& fields) {
    // The first line opens the fresh file and writes the header ahead of it.
    if (!started_) {
      started_ = true;
      if (file_ && !file_->Open())
        return false;
      std::vector<std::string> header{Utf8ToSjis("区分"), Utf8ToSjis("店舗コード"), Utf8ToSjis("店舗名"),
                                      Utf8ToSjis("変更した項目")};
      // A previous and a current title per compared column; with compared columns 1 to 9 the
      // header holds 4 + 18 fields.
      for (std::size_t column = 1; column < layout_.urlColumn; ++column) {
        header.push_back(layout_.titles[column] + Utf8ToSjis("（前回）"));
        header.push_back(layout_.titles[column] + Utf8ToSjis("（今回）"));
      }
      ok_ = Write(header);
    }
    // Once a write fails, ok_ stays false and no further line is written.
    ok_ = ok_ && Write(fields);
    return ok_;
  }

  bool started() const { return started_; }
  // The lines written are put in place; false when any of them could not be.
  bool Finish() {
    if (!started_)
      return true;
    if (!ok_)
      return false;
    // Commit puts the fresh file in place; standard output has nothing to commit.
    return !file_ || file_->Commit();
  }

private:
  // Each field is put in double quotes as it stands and joined by commas; the line ends in CRLF.
  bool Write(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) {
      if (!line.empty())
        line += ',';
      line += '"';
      line += field;
      line += '"';
    }
    line += "\r\n";
    if (file_)
      return file_->Write(line);
    return WriteAll(STDOUT_FILENO, line.data(), line.size());
  }

  std::filesystem::path path_;
  // Refers to the Comparison's own layout, which Run fills before creating the output.
  const Layout& layout_;
  std::optional<FreshFile> file_;
  bool started_ = false;
  bool ok_ = false;
};

class Comparison {
public:
  explicit Comparison(const CompareRequest& request) : request_(request) {}

  ChangesSummary Run() {
    summary_.status = ChangesSummary::Status::Compared;
    // Both are opened before either is checked; OpenRegular keeps the first failure's message.
    const FileDescriptor previous(OpenRegular(request_.previous));
    const FileDescriptor current(OpenRegular(request_.current));
    if (previous.fd < 0 || current.fd < 0)
      return summary_;
    // Kept for Reread; the descriptor closes when Run returns, after every reread.
    previousFd_ = previous.fd;
    LineReader previousLines(previous.fd, kCompareLineCap);
    LineReader currentLines(current.fd, kCompareLineCap);
    std::string previousHeader;
    std::string currentHeader;
    if (!ReadHeader(previousLines, request_.previous, previousHeader) ||
        !ReadHeader(currentLines, request_.current, currentHeader))
      return summary_;
    // Headers must be byte-identical, so the column layout taken from one serves both files.
    if (previousHeader != currentHeader)
      return Fail(ChangesSummary::Status::NotComparable,
                  "2 つのファイルの見出し行が違います（別の形式のファイルです）");
    if (!TakeLayout(previousHeader))
      return summary_;
    if (!ReadPrevious(previousLines))
      return summary_;
    ChangesOutput output(request_.changes, layout_);
    if (!StreamCurrent(currentLines, output) || !ListGone(output))
      return summary_;
    if (!output.Finish())
      return Fail(ChangesSummary::Status::CannotWrite, request_.changes.string() + " に書き込めません");
    // A file is reported only when a line was written to it; standard output is never reported.
    if (output.started()) {
      if (request_.changes != "-")
        summary_.file = request_.changes;
    } else if (request_.changes != "-") {
      // Nothing changed: a changes file left from before would speak of files no longer there.
      RemoveIfRegular(request_.changes);
    }
    return summary_;
  }

private:
  ChangesSummary Fail(ChangesSummary::Status status, std::string problem) {
    // Counts made so far are dropped: a failed comparison reports only its status and message.
    summary_ = ChangesSummary{};
    summary_.status = status;
    summary_.problem = std::move(problem);
    return summary_;
  }

  // Only a regular file is read: a FIFO or a device would block or never end.
  int OpenRegular(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; fstat then turns away anything
    // not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
      return fd;
    if (fd >= 0)
      ::close(fd);
    // Only the first failure is recorded, so the file named is the first one that could not be
    // read.
    if (!summary_.failed())
      Fail(ChangesSummary::Status::Unreadable, path.string() + " を読めません");
    return -1;
  }

  bool LineProblem(LineReader::Next next, const std::filesystem::path& path, long lineNumber) {
    if (next == LineReader::Next::Error) {
      Fail(ChangesSummary::Status::Unreadable, path.string() + " を読めません");
      return false;
    }
    if (next == LineReader::Next::TooLong) {
      Fail(ChangesSummary::Status::NotComparable, path.string() + " の " + std::to_string(lineNumber) +
                                                      " 行目が長すぎます（Varunda の CSV ではありません）");
      return false;
    }
    return true;
  }

  bool NotOurs(const std::filesystem::path& path, long lineNumber) {
    Fail(ChangesSummary::Status::NotComparable,
         path.string() + " の " + std::to_string(lineNumber) + " 行目が Varunda の CSV の形ではありません");
    return false;
  }

  bool ReadHeader(LineReader& lines, const std::filesystem::path& path, std::string& header) {
    std::uint64_t offset = 0;
    const LineReader::Next next = lines.Read(header, offset);
    if (!LineProblem(next, path, 1))
      return false;
    // With no header in the request, either chain's header is accepted; otherwise only the exact
    // one given.
    const bool known = request_.header.empty()
                           ? header == HeaderLine(Chain::SevenEleven) || header == HeaderLine(Chain::Lawson)
                           : header == request_.header;
    // An empty file reaches End here and is refused as not a Varunda CSV.
    if (next == LineReader::Next::Line && known)
      return true;
    Fail(ChangesSummary::Status::NotComparable,
         path.string() + (request_.header.empty() ? " は Varunda の CSV ではありません（見出し行が違います）"
                                                  : " の見出し行が今回のファイルと違います"));
    return false;
  }

  bool TakeLayout(const std::string& header) {
    std::vector<std::string_view> titles;
    SplitQuoted(header, false, titles);
    for (const std::string_view title : titles)
      layout_.titles.emplace_back(title);
    layout_.urlColumn = titles.size() - 1;
    const auto address = std::find(layout_.titles.begin(), layout_.titles.end(), Utf8ToSjis("住所"));
    layout_.addressColumn = static_cast<std::size_t>(address - layout_.titles.begin());
    return true;
  }

  // The fields of a record line; false when it is not one.
  bool Fields(const std::string& line) {
    // Exactly eleven fields and a code within kCompareCodeCap; fields_ then views into line and
    // holds only until the next Read.
    return SplitQuoted(line, true, fields_) && fields_.size() == kRecordFields &&
           fields_[0].size() <= kCompareCodeCap;
  }

  bool ReadPrevious(LineReader& lines) {
    std::string line;
    std::uint64_t offset = 0;
    for (long number = 2;; ++number) {
      const LineReader::Next next = lines.Read(line, offset);
      if (next == LineReader::Next::End)
        break;
      if (!LineProblem(next, request_.previous, number))
        return false;
      if (!Fields(line))
        return NotOurs(request_.previous, number);
      PreviousStore store;
      store.code = fields_[0];
      store.offset = offset;
      store.length = static_cast<std::uint32_t>(line.size());
      store.hash = ComparedHash(layout_, fields_);
      store.prefecture = static_cast<std::int8_t>(PrefectureOf(fields_[layout_.addressColumn]));
      // Prefectures the previous file held; without previousCovers, a new store counts only in one
      // of these.
      if (store.prefecture >= 0)
        previousHolds_.set(static_cast<std::size_t>(store.prefecture));
      stores_.push_back(std::move(store));
    }
    // By code, and by place in the file among stores of one code: the n-th line of a code in
    // the new file meets the n-th of the same code in the previous one.
    byCode_.resize(stores_.size());
    for (std::size_t i = 0; i < byCode_.size(); ++i)
      byCode_[i] = static_cast<std::uint32_t>(i);
    // Stable, so among equal codes the previous file's order remains.
    std::stable_sort(byCode_.begin(), byCode_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return stores_[a].code < stores_[b].code; });
    return true;
  }

  PreviousStore* Match(std::string_view code) {
    // With code A twice in the previous file, the first current A takes the first, the second
    // takes the second, and a third finds no match and is new.
    auto first =
        std::lower_bound(byCode_.begin(), byCode_.end(), code,
                         [this](std::uint32_t i, std::string_view c) { return stores_[i].code < c; });
    for (; first != byCode_.end() && stores_[*first].code == code; ++first) {
      if (!stores_[*first].matched)
        return &stores_[*first];
    }
    return nullptr;
  }

  // The previous line of `store`, read again into previousFields_; false (and the comparison
  // failed) when it is no longer what was read the first time.
  bool Reread(const PreviousStore& store) {
    // pread leaves the descriptor's position alone; a read of zero bytes means the file shrank and
    // fails the check below.
    previousLine_.resize(store.length);
    std::size_t done = 0;
    while (done < store.length) {
      const ssize_t got = ::pread(previousFd_, previousLine_.data() + done, store.length - done,
                                  static_cast<off_t>(store.offset + done));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      done += static_cast<std::size_t>(got);
    }
    // The hash taken at first read must come back: a file changed since then is refused rather
    // than compared.
    if (done == store.length && SplitQuoted(previousLine_, true, previousFields_) &&
        previousFields_.size() == kRecordFields && ComparedHash(layout_, previousFields_) == store.hash)
      return true;
    Fail(ChangesSummary::Status::Unreadable, request_.previous.string() + " が比較の途中で変わりました");
    return false;
  }

  // The set given in the request wins; without one, the set derived from the files is used. A
  // store with no prefecture is never covered.
  bool Covered(const std::optional<PrefectureSet>& given, const PrefectureSet& derived,
               int prefecture) const {
    if (prefecture < 0)
      return false;
    return (given ? *given : derived).test(static_cast<std::size_t>(prefecture));
  }

  std::vector<std::string> StartLine(const char* kind, std::string_view code, std::string_view name) const {
    std::vector<std::string> line{Utf8ToSjis(kind), std::string(code), std::string(name), std::string()};
    // Room for the four leading fields and a previous/current pair per compared column.
    line.reserve(4 + 2 * layout_.urlColumn);
    return line;
  }

  bool StreamCurrent(LineReader& lines, ChangesOutput& output) {
    std::string line;
    std::uint64_t offset = 0;
    for (long number = 2;; ++number) {
      const LineReader::Next next = lines.Read(line, offset);
      if (next == LineReader::Next::End)
        return true;
      if (!LineProblem(next, request_.current, number))
        return false;
      if (!Fields(line))
        return NotOurs(request_.current, number);
      // currentHolds_ grows while streaming and is set here before the check below, so without
      // readCompletely a changed store with a prefecture is always covered.
      const int prefecture = PrefectureOf(fields_[layout_.addressColumn]);
      if (prefecture >= 0)
        currentHolds_.set(static_cast<std::size_t>(prefecture));
      PreviousStore* previous = Match(fields_[0]);
      if (previous == nullptr) {
        // A store whose prefecture the previous file did not cover may have been there unread, so
        // it counts as unconfirmed, not new.
        if (!Covered(request_.previousCovers, previousHolds_, prefecture)) {
          ++summary_.unconfirmed;
          continue;
        }
        std::vector<std::string> out = StartLine("新規", fields_[0], fields_[1]);
        for (std::size_t column = 1; column < layout_.urlColumn; ++column) {
          out.emplace_back();
          out.emplace_back(fields_[column]);
        }
        if (!Emit(output, out))
          return false;
        ++summary_.added;
        continue;
      }
      // Marked even when unchanged or unconfirmed, so ListGone never lists it.
      previous->matched = true;
      // Equal hashes are taken as equal fields and need no reread.
      if (previous->hash == ComparedHash(layout_, fields_))
        continue;
      // A store read while its prefecture missed something may be written short of a field
      // (a postal-code lookup without answer, a page cut off by a stop): its differences are
      // not vouched for.
      if (!Covered(request_.readCompletely, currentHolds_, prefecture)) {
        ++summary_.unconfirmed;
        continue;
      }
      // Only the hash was kept, so the previous fields are read back to compare and write them.
      if (!Reread(*previous))
        return false;
      std::vector<std::string> out = StartLine("変更", fields_[0], fields_[1]);
      std::string titles;
      for (std::size_t column = 1; column < layout_.urlColumn; ++column) {
        const bool differs = previousFields_[column] != fields_[column];
        // Unchanged columns stay empty in both halves of the pair.
        out.emplace_back(differs ? previousFields_[column] : std::string_view());
        out.emplace_back(differs ? fields_[column] : std::string_view());
        if (!differs)
          continue;
        if (!titles.empty())
          titles += Utf8ToSjis("、");
        titles += layout_.titles[column];
      }
      // Equal hashes of different fields are not expected; equal fields under different
      // hashes cannot be: a store is changed only when a field is seen to differ.
      if (titles.empty())
        continue;
      // The fourth field names the changed columns, joined by "、".
      out[3] = std::move(titles);
      if (!Emit(output, out))
        return false;
      ++summary_.changed;
    }
  }

  bool ListGone(ChangesOutput& output) {
    for (const PreviousStore& store : stores_) {
      if (store.matched)
        continue;
      // A store missing from a prefecture not read completely may only have been skipped.
      if (!Covered(request_.readCompletely, currentHolds_, store.prefecture)) {
        ++summary_.unconfirmed;
        continue;
      }
      if (!Reread(store))
        return false;
      std::vector<std::string> out = StartLine("掲載終了", previousFields_[0], previousFields_[1]);
      for (std::size_t column = 1; column < layout_.urlColumn; ++column) {
        out.emplace_back(previousFields_[column]);
        out.emplace_back();
      }
      if (!Emit(output, out))
        return false;
      ++summary_.gone;
    }
    return true;
  }

  bool Emit(ChangesOutput& output, const std::vector<std::string>& line) {
    if (output.Line(line))
      return true;
    Fail(ChangesSummary::Status::CannotWrite, request_.changes.string() + " に書き込めません");
    return false;
  }

  const CompareRequest& request_;
  ChangesSummary summary_;
  Layout layout_;
  int previousFd_ = -1;
  std::vector<PreviousStore> stores_; // in the previous file's order
  // Indexes into stores_, sorted by code in ReadPrevious, for Match's binary search.
  std::vector<std::uint32_t> byCode_;
  PrefectureSet previousHolds_;
  PrefectureSet currentHolds_;
  // Views into the line being split, previous or current; valid only until that line is read
  // again.
  std::vector<std::string_view> fields_;
  std::string previousLine_;
  std::vector<std::string_view> previousFields_;
};

} // namespace

ChangesSummary CompareStoreFiles(const CompareRequest& request) {
  try {
    // Running out of memory anywhere in the comparison ends it with NoMemory; other exceptions
    // pass through.
    return Comparison(request).Run();
  } catch (const std::bad_alloc&) {
    ChangesSummary summary;
    summary.status = ChangesSummary::Status::NoMemory;
    summary.problem = "メモリが足りません";
    return summary;
  }
}

} // namespace varunda
