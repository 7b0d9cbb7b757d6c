// The record an unfinished run leaves beside its output, the writer that continues its lines,
// and the window's choice of what a start does with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fnv.h"
#include "run/csv_writer.h"
#include "run/resume_state.h"
#include "support/test_support.h"

using namespace varunda;
using varunda::test::ReadFile;
using varunda::test::TempDir;
using varunda::test::WriteFile;

namespace {

ResumeState Sample() {
  ResumeState state;
  state.chain = Chain::Lawson;
  state.service = ChainService::Current;
  state.format = OutputFormat::GeoJson;
  state.indexes = {0, 12, 46};
  state.done = {{0, true}, {12, false}};
  state.length = 123456;
  state.fingerprint = 0x0123456789abcdefu;
  state.lines = LinesPlace::Output;
  RunTally& t = state.tally;
  t.storesWritten = 40;
  t.requests = 52;
  t.answered = 50;
  t.read = 49;
  t.excluded = 1;
  t.missing[RequestStatus::ErrorStatus] = 1;
  t.missing[RequestStatus::BrokenOff] = 1;
  t.unrecognised = 1;
  t.stopped = 2;
  t.unsettled = 3;
  t.postalMissed = 4;
  t.postalUnusable = 5;
  t.postalTableProblem = "郵便番号表が\t壊れています";
  t.storesShort = 6;
  t.missed = {{"店舗ページ", "https://127.0.0.1/p/1", "エラー応答", 503, "a\\b\tc\nd\re"},
              {"一覧", "https://127.0.0.1/l?a=1", "件数不足", 0, ""}};
  return state;
}

}  // namespace

TEST(ResumeState, TheRecordReadsBackAsWritten) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "nothing done, nothing missed" : "every field set");
    ResumeState state = Sample();
    if (empty) {
      state.done.clear();
      state.tally = {};
      state.lines = LinesPlace::Part;
    }
    const std::string text = ResumeStateText(state);
    std::string problem;
    const std::optional<ResumeState> read = ParseResumeState(text, problem);
    ASSERT_TRUE(read) << problem << "\n" << text;
    EXPECT_EQ(ResumeStateText(*read), text);
    EXPECT_EQ(read->chain, state.chain);
    EXPECT_EQ(read->service, state.service);
    EXPECT_EQ(read->format, state.format);
    EXPECT_EQ(read->indexes, state.indexes);
    EXPECT_EQ(read->done, state.done);
    EXPECT_EQ(read->length, state.length);
    EXPECT_EQ(read->fingerprint, state.fingerprint);
    EXPECT_EQ(read->lines, state.lines);
    EXPECT_EQ(read->tally.missing, state.tally.missing);
    EXPECT_EQ(read->tally.postalTableProblem, state.tally.postalTableProblem);
    ASSERT_EQ(read->tally.missed.size(), state.tally.missed.size());
    for (std::size_t i = 0; i < state.tally.missed.size(); ++i) {
      EXPECT_EQ(read->tally.missed[i].detail, state.tally.missed[i].detail);
      EXPECT_EQ(read->tally.missed[i].httpStatus, state.tally.missed[i].httpStatus);
    }
    EXPECT_EQ(read->tally.anythingMissed(), !empty);
    EXPECT_EQ(read->tally.storesWritten, state.tally.storesWritten);
    EXPECT_EQ(read->tally.postalUnusable, state.tally.postalUnusable);
  }
}

TEST(ResumeState, AnotherVersionOrADamagedRecordIsRefused) {
  const std::string good = ResumeStateText(Sample());
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"another version", replaced("varunda-resume 1\n", "varunda-resume 2\n")},
      {"cut short", good.substr(0, good.size() - 5)},
      {"empty", ""},
      {"no chain", replaced("chain=lawson\n", "")},
      {"unknown chain", replaced("chain=lawson\n", "chain=ministop\n")},
      {"unknown service", replaced("service=current\n", "service=old\n")},
      {"unknown format", replaced("format=geojson\n", "format=xlsx\n")},
      {"prefectures out of order", replaced("prefectures=1,13,47\n", "prefectures=13,1,47\n")},
      {"prefecture out of range", replaced("prefectures=1,13,47\n", "prefectures=1,13,48\n")},
      {"done not the first prefectures", replaced("done=1+,13-\n", "done=13-\n")},
      {"done without its mark", replaced("done=1+,13-\n", "done=1,13-\n")},
      {"done beyond the prefectures", replaced("done=1+,13-\n", "done=1+,13-,47+,47+\n")},
      {"length not a number", replaced("length=123456\n", "length=12x\n")},
      {"negative length", replaced("length=123456\n", "length=-1\n")},
      {"short fingerprint", replaced("fnv1a64=0123456789abcdef\n", "fnv1a64=123456789abcdef\n")},
      {"unknown place", replaced("lines=output\n", "lines=elsewhere\n")},
      {"missing count", replaced("stores=40\n", "")},
      {"count twice", replaced("stores=40\n", "stores=40\nstores=41\n")},
      {"unknown key", replaced("stores=40\n", "stores=40\ncolour=blue\n")},
      {"bad escape", replaced("a\\\\b", "a\\qb")},
      {"missed page of four fields", replaced("\t503\t", "\t")},
      {"line without a key", replaced("stores=40\n", "stores=40\nstray\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    EXPECT_FALSE(ParseResumeState(c.text, problem));
    EXPECT_FALSE(problem.empty());
  }

  TempDir dir;
  EXPECT_EQ(ReadResumeState(dir.path() / "none.resume").status, ResumeStateRead::Status::Missing);
  WriteFile(dir.path() / "bad.resume", replaced("varunda-resume 1\n", "varunda-resume 2\n"));
  const ResumeStateRead bad = ReadResumeState(dir.path() / "bad.resume");
  EXPECT_EQ(bad.status, ResumeStateRead::Status::Unreadable);
  EXPECT_NE(bad.problem.find("版"), std::string::npos) << bad.problem;
  std::filesystem::create_directory(dir.path() / "folder.resume");
  EXPECT_EQ(ReadResumeState(dir.path() / "folder.resume").status, ResumeStateRead::Status::Unreadable);
  std::filesystem::create_symlink(dir.path() / "good.resume", dir.path() / "link.resume");
  WriteFile(dir.path() / "good.resume", good);
  EXPECT_EQ(ReadResumeState(dir.path() / "good.resume").status, ResumeStateRead::Status::Read);
  EXPECT_EQ(ReadResumeState(dir.path() / "link.resume").status, ResumeStateRead::Status::Unreadable);
}

TEST(ResumeState, OtherChoicesAreNamedWithTheirValues) {
  const ResumeState state = Sample();
  RunChoices same;
  same.chain = Chain::Lawson;
  same.format = OutputFormat::GeoJson;
  same.indexes = {0, 12, 46};
  struct Case {
    const char* what;
    RunChoices choices;
    ChainService service;
    ResumeDifference difference;
    const char* text;
  };
  RunChoices chain = same, format = same, fewer = same;
  chain.chain = Chain::FamilyMart;
  format.format = OutputFormat::Csv;
  fewer.indexes = {0, 12};
  const Case cases[] = {
      {"the same", same, ChainService::Current, ResumeDifference::None, ""},
      {"chain", chain, ChainService::Current, ResumeDifference::Chain,
       "前回の取得とチェーンが違います（前回 lawson、今回 familymart）"},
      {"service", same, ChainService::Described, ResumeDifference::Service,
       "前回の取得とサービスが違います（前回 current、今回 described）"},
      {"format", format, ChainService::Current, ResumeDifference::Format,
       "前回の取得と出力の形式が違います（前回 geojson、今回 csv）"},
      {"prefectures", fewer, ChainService::Current, ResumeDifference::Prefectures,
       "前回の取得と都道府県が違います（前回 1,13,47、今回 1,13）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResumeDifference difference = DifferenceOf(state, c.choices, c.service);
    EXPECT_EQ(difference, c.difference);
    EXPECT_EQ(DifferenceText(difference, state, c.choices, c.service), c.text);
  }
  Services services;
  services.lawsonApi = ChainService::Current;
  EXPECT_EQ(ServiceOf(Chain::Lawson, services), ChainService::Current);
  EXPECT_EQ(ServiceOf(Chain::FamilyMart, services), ChainService::Described);
  EXPECT_EQ(ServiceOf(Chain::SevenEleven, services), ChainService::Described);
}

TEST(ResumeState, TheWindowAsksOnlyForARecordOfItsChoicesWhoseLinesAreThere) {
  ResumeState inPart = Sample();
  inPart.lines = LinesPlace::Part;
  ResumeState inOutput = Sample();
  inOutput.lines = LinesPlace::Output;
  using A = ResumeAction;
  using D = ResumeDifference;
  using Q = ResumeAnswer;
  struct Case {
    const char* what;
    std::optional<ResumeState> state;
    bool partLeft;
    D difference;
    Q answer;
    A action;
  };
  const Case cases[] = {
      {"no record", std::nullopt, false, D::None, Q::NotAsked, A::Fresh},
      {"no record, a leftover", std::nullopt, true, D::None, Q::NotAsked, A::Fresh},
      {"leftover of these choices", inPart, true, D::None, Q::NotAsked, A::Ask},
      {"leftover, yes", inPart, true, D::None, Q::Yes, A::Resume},
      {"leftover, no", inPart, true, D::None, Q::No, A::RefuseLeftover},
      {"leftover of another chain", inPart, true, D::Chain, Q::NotAsked, A::RefuseOtherChoices},
      {"leftover of other prefectures", inPart, true, D::Prefectures, Q::NotAsked, A::RefuseOtherChoices},
      {"record of a leftover gone", inPart, false, D::None, Q::NotAsked, A::Fresh},
      {"lines in the file", inOutput, false, D::None, Q::NotAsked, A::Ask},
      {"lines in the file, yes", inOutput, false, D::None, Q::Yes, A::Resume},
      {"lines in the file, no", inOutput, false, D::None, Q::No, A::Fresh},
      {"lines in the file, other choices", inOutput, false, D::Format, Q::NotAsked, A::Fresh},
      {"lines in the file and a leftover", inOutput, true, D::None, Q::NotAsked, A::Fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecideResume(c.state, c.partLeft, c.difference, c.answer), c.action);
  }
}

TEST(ResumeState, TheWriterContinuesOnlyTheBytesItWrote) {
  // Two prefectures' lines are recorded; a third was half written when the run stopped.
  const std::string kept = "header\r\nline 1\r\nline 2\r\n";
  const std::string unfinished = "line 3\r\n";
  struct Case {
    const char* what;
    LinesPlace place;
    std::string bytes;  // what the lines file holds when the run resumes
    CsvWriter::OpenError error;
  };
  std::string changed = kept + unfinished;
  changed[9] = 'L';
  const Case cases[] = {
      {"leftover with the unfinished prefecture", LinesPlace::Part, kept + unfinished, CsvWriter::OpenError::None},
      {"leftover cut short", LinesPlace::Part, kept.substr(0, kept.size() - 1), CsvWriter::OpenError::Changed},
      {"leftover changed", LinesPlace::Part, changed, CsvWriter::OpenError::Changed},
      {"leftover gone", LinesPlace::Part, {}, CsvWriter::OpenError::NoLeftover},
      {"the file", LinesPlace::Output, kept, CsvWriter::OpenError::None},
      {"the file cut short", LinesPlace::Output, kept.substr(0, 10), CsvWriter::OpenError::Changed},
      {"the file changed", LinesPlace::Output, changed, CsvWriter::OpenError::Changed},
      {"the file gone", LinesPlace::Output, {}, CsvWriter::OpenError::NoLeftover},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto target = dir.path() / "out.csv";
    const auto part = dir.path() / "out.csv.part";
    const auto lines = c.place == LinesPlace::Part ? part : target;
    if (!c.bytes.empty()) WriteFile(lines, c.bytes);
    const ResumePoint point{c.place, kept.size(), Fnv1a64(kept), false};
    {
      CsvWriter out(target, {}, OutputFormat::Csv, &point);
      EXPECT_EQ(out.error(), c.error);
      if (c.error == CsvWriter::OpenError::None) {
        EXPECT_TRUE(out.opened());
        ASSERT_TRUE(out.WriteLine("line 3 again"));
        EXPECT_EQ(out.length(), kept.size() + 14);
        EXPECT_EQ(out.fingerprint(), Fnv1a64(kept + "line 3 again\r\n"));
        EXPECT_TRUE(out.Finish(true));
      }
    }
    if (c.error == CsvWriter::OpenError::None) {
      EXPECT_EQ(ReadFile(target), kept + "line 3 again\r\n");
      EXPECT_FALSE(std::filesystem::exists(part));
    } else if (!c.bytes.empty()) {
      EXPECT_EQ(ReadFile(lines), c.bytes) << "a refused resume leaves the lines as they were";
      EXPECT_EQ(std::filesystem::exists(part), c.place == LinesPlace::Part);
    }
  }
}
