#pragma once
// The bundled simulator for --demo, run as a child process (varunda-sim), so the command line
// carries no server, no certificate authority and no TLS server library of its own.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "common/settings.h"

namespace varunda::cli {

// varunda-sim beside this program, one folder up (the build tree), or installed; empty when
// none is found.
std::filesystem::path FindSimulator();

class DemoSimulator {
public:
  DemoSimulator() = default;
  ~DemoSimulator();  // stops the child and removes its folder
  DemoSimulator(const DemoSimulator&) = delete;
  DemoSimulator& operator=(const DemoSimulator&) = delete;

  // Starts `program` serving `stores` stores per prefecture on a free loopback port, with its
  // certificates and services file in a private temporary folder. False with `error` set
  // when it cannot be started or does not report its port.
  bool Start(const std::filesystem::path& program, int stores, std::string& error);

  const Services& services() const { return services_; }
  const std::string& hostPort() const { return hostPort_; }

private:
  pid_t pid_ = -1;
  std::filesystem::path folder_;
  Services services_;
  std::string hostPort_;
};

}  // namespace varunda::cli
