/*
 * Reduces a profile to its launcher.json entry, dropping the capes and the skin's model; a profile
 * without a skin gives an entry without an address.
 */
#include "commands/account_entry.h"

namespace tavrin {

AccountRef account_ref_of(const Profile& profile) {
  return AccountRef{profile.uuid, profile.name,
                    profile.skin ? std::optional<std::string>(profile.skin->url) : std::nullopt};
}

}  // namespace tavrin
