/*
 * Stores, reads and deletes secrets through libsecret's blocking calls. An operation turns the
 * service and user names into an attribute table, has locked matches (and, for a store, the
 * default collection) unlocked, and only then makes its own call; a GError on the way becomes a
 * KeyringError. Unlock requests run beside a timer thread that cancels them after kUnlockWait,
 * while the other calls get no cancellable and so have no such limit. Entry binds one pair of
 * names to a Service and forwards to it.
 */
#include "support/keyring.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "support/glib_owned.h"
#include "support/text.h"

namespace tavrin::keyring {
namespace {

// Items are found by these two attributes alone, whatever schema name their writer used.
const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

using ValuePtr = glib::Owned<SecretValue, secret_value_unref>;

// The attribute table; it borrows the two strings, which must outlive it.
glib::HashTable attributes(const std::string& service, const std::string& user) {
  // No destroy functions are given, so the table frees neither keys nor values. Callers pass named
  // std::string copies because a string_view need not end in a null byte, which g_str_hash and
  // g_str_equal rely on.
  glib::HashTable t(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(t.get(), const_cast<char*>("username"), const_cast<char*>(user.c_str()));
  return t;
}

// D-Bus messages can span lines; the description is kept on one.
std::string one_line(const char* message) {
  std::string s = message ? message : "unknown Secret Service failure";
  // Each break becomes one space, so "a\r\nb" comes out with two spaces between the letters.
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Whatever the GError's domain or code, the kind is Platform; only the message tells causes apart.
KeyringError from_gerror(const glib::Error& e) {
  return KeyringError::platform(one_line(e.message_or(nullptr)));
}

// Cancels `cancellable` unless disarmed within `wait`: an unlock prompt that nobody answers
// (or a prompter that never shows) must not hold the caller for ever.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::seconds wait)
      : thread_([this, cancellable, wait] {
          std::unique_lock lock(mu_);
          // The predicate covers spurious wake-ups and a disarm that comes before the wait begins.
          // wait_for gives false only when the time has run out with done_ still unset.
          if (!cv_.wait_for(lock, wait, [this] { return done_; }))
            g_cancellable_cancel(cancellable);
        }) {}
  ~Deadline() {
    {
      // Setting the flag under the mutex keeps the notification from falling between the thread's
      // test of done_ and its sleep. The join then ensures that the thread no longer uses the
      // borrowed cancellable once the destructor returns.
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  // Must stay the last member: members are initialised in declaration order, and the thread uses
  // the other three as soon as it starts.
  std::thread thread_;
};

// Runs one unlock request under the deadline; Locked unless all `wanted` objects came out
// unlocked. A dismissed or unanswered prompt is no failure of the bus: what it was for simply
// stays locked.
template <class Request>
KResult<void> unlock_or_fail(guint wanted, Request&& request) {
  glib::Object<GCancellable> cancellable(g_cancellable_new());
  glib::Error err;
  gint count = 0;
  {
    // The inner scope joins the timer thread before the count is judged and before the cancellable
    // is released.
    Deadline deadline(cancellable.get(), kUnlockWait);
    count = request(cancellable.get(), err.out());
  }
  // The sign is tested first because a count of -1 cast to unsigned would be 4294967295 and pass.
  // With two objects wanted and one unlocked, the result is Locked.
  if (count < 0 || static_cast<guint>(count) < wanted) return fail(KeyringError::locked());
  return {};
}

// Asks for the locked ones among `objects` (items or a collection) to be unlocked.
KResult<void> unlock_locked(SecretService* service, GList* objects, bool (*is_locked)(gpointer)) {
  // Holds the same pointers as `objects` without taking references, so that list's objects must
  // live until the request is over. Prepending reverses the order, which does not matter here.
  glib::List locked;
  for (GList* l = objects; l; l = l->next)
    if (is_locked(l->data)) locked.reset(g_list_prepend(locked.release(), l->data));
  // Nothing locked means success at once, with no prompt and no timer thread.
  if (!locked) return {};
  return unlock_or_fail(
      g_list_length(locked.get()), [&](GCancellable* cancellable, GError** error) {
        GList* done = nullptr;
        gint n = secret_service_unlock_sync(service, locked.get(), cancellable, &done, error);
        glib::ObjectList unlocked(done);
        return n;
      });
}

bool item_locked(gpointer item) { return secret_item_get_locked(SECRET_ITEM(item)); }
bool collection_locked(gpointer c) { return secret_collection_get_locked(SECRET_COLLECTION(c)); }

// The items with these attributes, unlocked when they were locked. Their attributes are public,
// so the search also finds the locked ones.
KResult<void> unlock_items(SecretService* service, GHashTable* attrs) {
  glib::Error err;
  // SECRET_SEARCH_ALL is needed because the search otherwise stops at one match. The unlock flag
  // is left out so that prompting happens only under the deadline. One match that stays locked
  // fails the whole operation.
  glib::ObjectList items(
      secret_service_search_sync(service, &kSchema, attrs, SECRET_SEARCH_ALL, nullptr, err.out()));
  // The error is tested rather than the list, since GLib represents an empty list as null. No
  // match counts as success here; lookup and clear report NoEntry themselves.
  if (err) return fail(from_gerror(err));
  return unlock_locked(service, items.get(), item_locked);
}

// The collection new items go to, unlocked when it was locked.
KResult<void> unlock_default_collection(SecretService* service) {
  glib::Error err;
  glib::Object<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, err.out()));
  if (err) return fail(from_gerror(err));
  if (!collection) return {};  // none yet: the service makes one on the first store
  // A list of one, so that the collection goes through the same path as items; `collection` keeps
  // the object alive during the call.
  glib::List objects(g_list_prepend(nullptr, collection.get()));
  return unlock_locked(service, objects.get(), collection_locked);
}

}  // namespace

KeyringError KeyringError::no_entry() {
  return {Kind::NoEntry, "no matching entry in the Secret Service"};
}
KeyringError KeyringError::unavailable() {
  return {Kind::Unavailable, "the Secret Service is not available on the session bus"};
}
KeyringError KeyringError::bad_encoding() {
  return {Kind::BadEncoding, "the stored secret is not valid UTF-8 text"};
}
KeyringError KeyringError::invalid(std::string why) { return {Kind::Invalid, std::move(why)}; }
KeyringError KeyringError::locked() {
  return {Kind::Locked, "le trousseau de clés est verrouillé et n'a pas été déverrouillé"};
}
// The text is kept as given, so the one-line rule is up to the caller; from_gerror meets it
// through one_line.
KeyringError KeyringError::platform(std::string why) { return {Kind::Platform, std::move(why)}; }

KResult<Service> Service::connect() {
  glib::Error err;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, err.out());
  if (!s) return fail(from_gerror(err));
  // The reference obtained from libsecret passes to the Service, whose destructor drops it.
  return Service(s);
}

Service::Service(const Service& other) : handle_(other.handle_) {
  if (handle_) g_object_ref(handle_);
}
// The source is left with a null handle, which the destructor and the copy constructor both
// accept.
Service::Service(Service&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
// The parameter is already a copy or a moved value, so the swap suffices: the old handle is
// released when `other` goes, and self-assignment works.
Service& Service::operator=(Service other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}
Service::~Service() {
  if (handle_) g_object_unref(handle_);
}

KResult<void> Service::store(std::string_view service, std::string_view user,
                             std::string_view label, std::string_view secret) const {
  const std::string svc(service), usr(user), lbl(label);
  auto attrs = attributes(svc, usr);
  // A new item needs the collection even when nothing matches, hence this separate step. Each of
  // the two unlocks has its own deadline, so unanswered prompts can hold a store for about 240
  // seconds.
  TAVRIN_TRY(unlock_default_collection(handle_));
  TAVRIN_TRY(unlock_items(handle_, attrs.get()));
  // The explicit length lets secrets contain zero bytes, and lookup reads them back by length too.
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                  "application/octet-stream"));
  glib::Error err;
  if (!secret_service_store_sync(handle_, &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT,
                                 lbl.c_str(), value.get(), nullptr, err.out()))
    return fail(from_gerror(err));
  return {};
}

KResult<std::string> Service::lookup(std::string_view service, std::string_view user) const {
  const std::string svc(service), usr(user);
  auto attrs = attributes(svc, usr);
  TAVRIN_TRY(unlock_items(handle_, attrs.get()));
  glib::Error err;
  ValuePtr value(secret_service_lookup_sync(handle_, &kSchema, attrs.get(), nullptr, err.out()));
  if (err) return fail(from_gerror(err));
  if (!value) return fail(KeyringError::no_entry());
  gsize len = 0;
  const gchar* data = secret_value_get(value.get(), &len);
  // Null data becomes an empty string, so an item with an empty secret is a success and not
  // NoEntry.
  return std::string(data ? data : "", data ? len : 0);
}

KResult<void> Service::clear(std::string_view service, std::string_view user) const {
  const std::string svc(service), usr(user);
  auto attrs = attributes(svc, usr);
  TAVRIN_TRY(unlock_items(handle_, attrs.get()));
  glib::Error err;
  const gboolean removed =
      secret_service_clear_sync(handle_, &kSchema, attrs.get(), nullptr, err.out());
  // Checked before `removed`, which is also false after an error; the other order would report a
  // bus failure as NoEntry.
  if (err) return fail(from_gerror(err));
  if (!removed) return fail(KeyringError::no_entry());
  return {};
}

Entry::Entry(Service service, std::string service_name, std::string user)
    : service_(std::move(service)),
      service_name_(std::move(service_name)),
      user_(std::move(user)) {}

// For user "bob" and service "mail" this gives "keyring:bob@mail". Lookups go by the attributes,
// not by this text.
std::string Entry::label() const { return "keyring:" + user_ + "@" + service_name_; }

KResult<void> Entry::set_secret(std::string_view bytes) const {
  return service_.store(service_name_, user_, label(), bytes);
}

KResult<std::string> Entry::get_secret() const { return service_.lookup(service_name_, user_); }

KResult<std::string> Entry::get_password() const {
  auto bytes = get_secret();
  if (!bytes) return bytes;
  // The bytes are checked, not converted: a secret of the single byte 0xFF fails here, while
  // get_secret returns it.
  if (!valid_utf8(*bytes)) return fail(KeyringError::bad_encoding());
  return bytes;
}

KResult<void> Entry::delete_credential() const { return service_.clear(service_name_, user_); }

}  // namespace tavrin::keyring
