#pragma once
// One request of an adapter: the request, the service's pause, then the answer's lines. A
// request that is not answered (an error status, a transfer broken off, no connection) is a
// missing page in the run's ledger and gives no lines: its body is never read as the page.
#include <optional>
#include <string>
#include <string_view>

#include "common/http.h"
#include "common/lines.h"
#include "run/run_state.h"

namespace varunda {

// What a request needed: a page of the run, or a postal code for a store that is written
// either way.
enum class Need { Page, PostalCode };

// The answer to one request, which must be given its fate. A request that failed was settled
// when it came back (missing, or stopped when a stop broke it off). An answer must be settled
// by its reader exactly once: read, excluded by rule or unrecognised. One that goes out of
// scope unsettled is counted as such, and the run then cannot end complete.
class [[nodiscard]] Fetched {
public:
  Fetched(RunState& state, std::string_view what, std::string url, std::optional<Lines> lines);
  Fetched(Fetched&& other) noexcept;
  Fetched(const Fetched&) = delete;
  Fetched& operator=(const Fetched&) = delete;
  Fetched& operator=(Fetched&&) = delete;
  ~Fetched();

  // The answer's lines; only when there is one.
  explicit operator bool() const { return lines_.has_value(); }
  const Lines& operator*() const { return *lines_; }
  // A reader may take the lines apart as it reads them (a large answer is not held twice).
  Lines& operator*() { return *lines_; }
  const Lines* operator->() const { return &*lines_; }

  // The reader knew the answer.
  void Read();
  // The answer is left out by rule.
  void Excluded();
  // The reader found none of its marks. A page that a stop cut short is the stop's, not the
  // service's: it is settled as stopped.
  void Unrecognised();

private:
  bool Settle();

  RunState* state_;
  std::string what_;
  std::string url_;
  std::optional<Lines> lines_;
  bool settled_;
};

Fetched FetchLines(RunState& state, std::string_view what, const std::string& url, const RequestPolicy& policy,
                   Need need = Need::Page);

Fetched PostLines(RunState& state, std::string_view what, const std::string& url, const std::string& body,
                  const std::string& referrer, const RequestPolicy& policy);

}  // namespace varunda
