// The launcher's managed state: where launcher.json lives and the record under one mutex.
#pragma once

#include <filesystem>
#include <type_traits>
#include <utility>

#include "app/data_paths.h"
#include "store/store_file.h"
#include "store/stored.h"
#include "support/guarded.h"

namespace tavrin {

class AppState {
 public:
  AppState(std::filesystem::path store_path, std::filesystem::path data_dir, Stored stored)
      : store_path(std::move(store_path)),
        data_dir(std::move(data_dir)),
        stored_("réglages", std::move(stored)) {}
  // launcher.json in the data root.
  AppState(const DataPaths& paths, Stored stored)
      : AppState(paths.root / "launcher.json", paths.root, std::move(stored)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path store_path;
  const std::filesystem::path data_dir;

  // Runs `f(Stored&)` under the lock and returns its result. For writers whose change may stop
  // short of a save; they call save_store(stored, store_path) themselves before returning.
  template <class F>
  decltype(auto) with_stored(F&& f) {
    return stored_.with(std::forward<F>(f));
  }

  // The writer protocol: lock, change in place, save while still locked, unlock, and return
  // the save's outcome. A change that returns false made no change: nothing is saved. The
  // in-memory change stays even when the save fails.
  template <class F>
  SaveOutcome modify(F&& change) {
    return stored_.with([&](Stored& stored) -> SaveOutcome {
      if constexpr (std::is_same_v<std::invoke_result_t<F, Stored&>, bool>) {
        if (!std::forward<F>(change)(stored)) return {};
      } else {
        std::forward<F>(change)(stored);
      }
      return save_store(stored, store_path);
    });
  }

  // An independent copy of the whole record.
  Stored snapshot() const { return stored_.copy(); }

 private:
  Guarded<Stored> stored_;
};

inline Stored stored_snapshot(const AppState& state) { return state.snapshot(); }

}  // namespace tavrin
