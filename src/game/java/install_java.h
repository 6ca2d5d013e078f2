// Installs the Java runtime a game version asks for into runtimes/<component>.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/error.h"
#include "game/download/download.h"
#include "support/http.h"

namespace tavrin {

// Path of the runtime index under the runtime-metadata service's base address.
inline constexpr std::string_view kRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// Longest runtime metadata accepted: the index is tens of KiB, a manifest a few hundred.
inline constexpr std::uint64_t kMaxRuntimeIndexBytes = 8ull << 20;
inline constexpr std::uint64_t kMaxRuntimeManifestBytes = 32ull << 20;

// Fetches the runtime index from `meta_base` and the manifest of the first linux runtime of
// `component`, creates its folders, downloads its files (phase "java" through `progress`) and
// makes its missing links. Nothing is kept between calls: an installed runtime costs the two
// metadata requests and file checks. Returns runtimes/<component>/bin/java.
Outcome<std::filesystem::path> install_java(const Downloader& downloader,
                                            std::string_view meta_base,
                                            const std::filesystem::path& runtimes,
                                            std::string_view component, const ProgressFn& progress);

}  // namespace tavrin
