// launcher.json's list of switched-off personal mods, as the personal mods' update edits it.
#pragma once

#include "game/personal/personal_mods.h"
#include "store/app_state.h"

namespace tavrin {

class StoredDisabledMods final : public DisabledModList {
 public:
  explicit StoredDisabledMods(AppState& state) : state_(state) {}
  ListSave change(const std::function<bool(std::vector<std::string>&)>& edit) override {
    return state_.modify([&](Stored& stored) { return edit(stored.disabled_personal_mods); });
  }
  std::vector<std::string> snapshot() override {
    return stored_snapshot(state_).disabled_personal_mods;
  }

 private:
  AppState& state_;
};

}  // namespace tavrin
