#pragma once
// The simulated services, one pure function per endpoint. The server frame routes a request
// here by its path (every service host points at the same loopback port).
#include <map>
#include <string>

#include "sim/sim_data.h"

namespace varunda::sim {

struct SimRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and raw query as sent
  std::multimap<std::string, std::string> query;  // decoded query parameters
  std::string body;
};

struct SimResponse {
  int status = 200;
  std::string body;  // bytes in the service's own encoding
  std::string contentType = "text/html";
};

SimResponse ServeSevenEleven(const SimConfig& config, const SimRequest& request);    // POST /v1/search-by-condition
SimResponse ServeLawsonCurrent(const SimConfig& config, const SimRequest& request);  // POST /v1/search-by-condition, corp "lawson"
SimResponse ServeLawsonList(const SimConfig& config, const SimRequest& request);     // GET /smt/lawson/zdcemaphttp2.cgi
SimResponse ServeLawsonPage(const SimConfig& config, const SimRequest& request);     // GET /p/lawson/dtl/<id>/
SimResponse ServeFamilyMartList(const SimConfig& config, const SimRequest& request); // GET /famima/articleList
SimResponse ServeFamilyMartPage(const SimConfig& config, const SimRequest& request); // GET /famima/detailMap
SimResponse ServePostalCode(const SimConfig& config, const SimRequest& request);     // GET /PostanWs.aspx
SimResponse ServeFamilyMartPoints(const SimConfig& config, const SimRequest& request); // GET /api/points/<geohash prefix>

}  // namespace varunda::sim
