// A download test's world: a throwaway HOME, a loopback server, the launcher's client and a
// register of claimed targets of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/http_client.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "game/download/download.h"
#include "game/download/target_registry.h"

namespace tavrin::test {

inline Download job(const HttpServer& server, const std::string& path,
                    const std::filesystem::path& target,
                    std::optional<std::uint64_t> size = std::nullopt,
                    std::optional<FileHash> hash = std::nullopt, bool executable = false) {
  return Download{size, std::move(hash), server.url(path), target, executable};
}

class DownloadTest : public ::testing::Test {
 protected:
  HomeSandbox sandbox;
  HttpServer server;
  http::Client client = launcher_http_client();
  TargetRegistry targets;
  Downloader downloader{client, targets};
  std::filesystem::path dir = sandbox.home() / "data";
};

}  // namespace tavrin::test
