#include "cli/compare_cli.h"

#include <filesystem>
#include <system_error>

#include "run/changes.h"

namespace varunda::cli {
namespace {

std::filesystem::path FullPath(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal();
}

// The same file by any name: the changes must never be renamed over one of the files compared.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

int CompareKeptFiles(const CliOptions& options, std::FILE* err) {
  CompareRequest request;
  request.previous = options.compare.at(0);
  request.current = options.compare.at(1);
  const std::filesystem::path& output = options.choices.output;
  request.changes = output == "-" ? output : FullPath(output.empty() ? ChangesPath(request.current) : output);
  if (SameFile(request.changes, request.previous) || SameFile(request.changes, request.current)) {
    std::fprintf(
        err, "varunda-cli: --output %s は比べるファイルそのものです。別の保存先を指定してください。\n%s\n",
        request.changes.c_str(), UsageHint());
    return kExitUsage;
  }
  // Kept files say nothing of pages a run missed: both are trusted as they stand, the new one
  // for every prefecture it holds a store of, the old one for every prefecture it held.
  const ChangesSummary summary = CompareStoreFiles(request);
  std::fputs(ChangesLines(summary).c_str(), err);
  std::fflush(err);
  switch (summary.status) {
  case ChangesSummary::Status::NotCompared:
  case ChangesSummary::Status::Compared:
    return kExitStores;
  case ChangesSummary::Status::Unreadable:
  case ChangesSummary::Status::NotComparable:
    return kExitUsage;
  case ChangesSummary::Status::CannotWrite:
    return kExitOutput;
  case ChangesSummary::Status::NoMemory:
    return kExitFailed;
  }
  return kExitFailed;
}

} // namespace varunda::cli
