#pragma once
// How a run ended, as the window's closing message and the command line's exit code see it.
namespace varunda {

enum RunOutcomeCode : int {
  kOutcomeStores = 0,       // stores were handled
  kOutcomeNothingFound = 1,
  kOutcomeCancelled = 2,
  kOutcomeCloseAsked = 5,
  kOutcomeCloseStopping = 6,
  kOutcomeUnreachable = 9,  // requests were made and none got a response
};

}  // namespace varunda
