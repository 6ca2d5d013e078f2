/*
 * Finds the account by a linear uuid search; a match keeps its position and leaves the active
 * account alone.
 */
#include "store/accounts.h"

namespace tavrin {

void upsert_account(Stored& stored, const AccountRef& account) {
  for (auto& entry : stored.accounts) {
    if (entry.uuid == account.uuid) {
      entry = account;
      return;
    }
  }
  if (!stored.active_account) stored.active_account = account.uuid;
  stored.accounts.push_back(account);
}

}  // namespace tavrin
